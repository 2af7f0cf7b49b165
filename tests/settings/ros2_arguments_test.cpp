// ROS 2 arguments as rcl reads them, without DDS: the grammar of --ros-args blocks, values typed
// as rcl_yaml_param_parser types them, ROS 2 parameter files, node keys as rclcpp matches them,
// names as rcl resolves and remaps them, and the QoS overrides as rclcpp checks and applies them.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "settings/ros2_arguments.h"
#include "solution/ros2_qos.h"
#include "solution/topics.h"
#include "support/harness.h"

namespace orvex {
namespace {

// Puts the program path in as word 0, as in a real argv; program_args keep it as well.
ArgumentList command(std::vector<std::string> words) {
    words.insert(words.begin(), "/opt/orvex/orvex_ros2_adapter");
    return words;
}

// Returns the first entry with this name from parameters_for for the fully qualified node name, or
// nullopt when there is none.
std::optional<ParameterValue> parameter(const Ros2Arguments& arguments, const std::string& fqn,
                                        const std::string& name) {
    for (const auto& [n, v] : parameters_for(arguments, fqn)) {
        if (n == name) {
            return v;
        }
    }
    return std::nullopt;
}

// Three blocks: the first ends where the second --ros-args starts, the second ends at "--", and
// the third runs to the end, so only the mode word and --publish_to_tf stay with the program.
TEST(Ros2Arguments, WordsOutsideTheBlocksStayWithTheProgram) {
    const Ros2Arguments parsed = parse_ros2_arguments(
        command({"zorsolution2ros", "--ros-args", "-p", "port:=16604", "--ros-args", "-r",
                 "__ns:=/car1", "--", "--publish_to_tf", "--ros-args", "--log-level", "debug"}),
        true);
    EXPECT_EQ(parsed.program_args,
              command({"zorsolution2ros", "--publish_to_tf"}));  // the second block ends at --
    // The -p has no node key, and the node's name gets the namespace from the __ns remap in the
    // second block.
    EXPECT_EQ(parameter(parsed, "/car1/orvex_ros2_adapter", "port"), ParameterValue(16604));
    EXPECT_EQ(parsed.log_levels, std::vector<std::string>{"debug"});
    // ros2_naming takes the parsed arguments, the node name and the default namespace.
    EXPECT_EQ(ros2_naming(parsed, "orvex_ros2_adapter", "/").fully_qualified_name(),
              "/car1/orvex_ros2_adapter");
}

// The boolean chooses whether a bare "name:=value" word outside any block is taken as a deprecated
// remap (true) or left among the program's words (false).
TEST(Ros2Arguments, OutsideRemapsInTheirDeprecatedFormOnlyWhenAsked) {
    const ArgumentList args = command({"__ns:=/car1", "--port", "5"});
    const Ros2Arguments ros2 = parse_ros2_arguments(args, true);
    EXPECT_EQ(ros2.program_args, command({"--port", "5"}));
    EXPECT_EQ(ros2.deprecated_remaps, std::vector<std::string>{"__ns:=/car1"});
    // The deprecated remap still sets the namespace, just like one given with -r.
    EXPECT_EQ(ros2_naming(ros2, "n", "/").node_namespace, "/car1");
    // The ROS 1 node keeps "__ns:=" for ROS 1.
    const Ros2Arguments ros1 = parse_ros2_arguments(args, false);
    EXPECT_EQ(ros1.program_args, args);
    EXPECT_TRUE(ros1.remaps.empty());
}

// Values typed as rcl types them: strtoll with base 0 (so 010 is octal), strtod, YAML's
// quoting, rcl's own list of bool words.
TEST(Ros2Arguments, ParameterValuesAreTypedAsRclTypesThem) {
    struct Case {
        std::string value;
        ParameterValue expected;
    };
    // Quoted text stays a string, an address with several dots is not a number, and a list or an
    // integer beyond 32 bits becomes OtherParameterValue carrying a short description.
    const std::vector<Case> cases = {
        {"6001", 6001},
        {"-3", -3},
        {"0x10", 16},
        {"010", 8},
        {"1.5", 1.5},
        {"1e3", 1000.0},
        {"-.inf", -HUGE_VAL},
        {"true", true},
        {"Yes", true},
        {"on", true},
        {"y", true},
        {"OFF", false},
        {"n", false},
        {"'6001'", std::string("6001")},
        {"\"true\"", std::string("true")},
        {"orvex/solution", std::string("orvex/solution")},
        {"192.168.1.10", std::string("192.168.1.10")},
        {"[1, 2]", OtherParameterValue{"a list"}},
        {"99999999999", OtherParameterValue{"an integer beyond 32 bits"}},
    };
    for (const Case& c : cases) {
        const Ros2Arguments parsed =
            parse_ros2_arguments(command({"--ros-args", "-p", "x:=" + c.value}), true);
        EXPECT_EQ(parameter(parsed, "/n", "x"), c.expected) << c.value;
    }
}

// What rcl refuses (and rclcpp, for ROS arguments it does not know) ends the program.
TEST(Ros2Arguments, MalformedAndUnknownRosArgumentsAreRefused) {
    struct Case {
        std::vector<std::string> words;
        std::string message_part;
    };
    const std::vector<Case> cases = {
        {{"--ros-args", "-p"}, "Couldn't parse trailing -p flag. No parameter override rule"},
        {{"--ros-args", "--param", "port"},
         "Couldn't parse parameter override rule: '--param port'"},
        {{"--ros-args", "-p", ":=5"}, "parameter override rule"},
        {{"--ros-args", "-p", "1port:=5"}, "parameter override rule"},
        {{"--ros-args", "-p", "port:="}, "parameter override rule"},
        {{"--ros-args", "-p", "*:=5"}, "Wildcard '*' is not implemented"},
        {{"--ros-args", "-r"}, "Couldn't parse trailing -r flag. No remap rule found."},
        {{"--ros-args", "-r", "tow"}, "Couldn't parse remap rule: '-r tow'"},
        {{"--ros-args", "-r", "tow:="}, "remap rule"},
        {{"--ros-args", "-r", "a b:=c"}, "remap rule"},
        {{"--ros-args", "-r", "/**:=c"}, "Wildcard '**' is not implemented"},
        {{"--ros-args", "-r", "a:=\\1"}, "Backreferences are not implemented"},
        {{"--ros-args", "--remap", "__ns:=car1"}, "Namespace not remapped to a fully qualified"},
        {{"--ros-args", "-r", "__ns:=/car 1"}, "Namespace not remapped"},
        {{"--ros-args", "-r", "__node:=a/b"}, "Node name not remapped to invalid name"},
        {{"--ros-args", "--params-file"}, "No file path provided."},
        {{"--ros-args", "--params-file", "/nonexistent/p.yaml"}, "Couldn't parse params file"},
        // A device is never read (it would be read without end), a folder is no file.
        {{"--ros-args", "--params-file", "/dev/zero"}, "is not a regular file or a pipe"},
        {{"--ros-args", "--params-file", "/tmp"}, "Couldn't parse params file"},
        {{"--ros-args", "--log-level", "loud"}, "not use a valid severity level"},
        {{"--ros-args", "--log-level", ":=debug"}, "logger item that name is empty"},
        {{"--ros-args", "--log-level"}, "No log level provided."},
        {{"--ros-args", "--port", "5"}, "found unknown ROS arguments: '--port', '5'"},
        {{"--ros-args", "-p", "port:=1", "--ros2"}, "found unknown ROS arguments: '--ros2'"},
    };
    // Each case must throw RosArgumentError; an accepted case is reported with its words. The
    // expected text only has to occur somewhere in the message.
    for (const Case& c : cases) {
        try {
            parse_ros2_arguments(command(c.words), true);
            ADD_FAILURE() << "accepted: " << ::testing::PrintToString(c.words);
        } catch (const RosArgumentError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
                << e.what() << " for " << ::testing::PrintToString(c.words);
        }
    }
}

// Log levels are kept in order, both a plain severity and a "logger:=level" item. --enclave is
// recorded with its value joined by a space, and flags without a value on their own.
TEST(Ros2Arguments, WhatRclAcceptsBesidesIsKeptAsAccepted) {
    const Ros2Arguments parsed = parse_ros2_arguments(
        command({"--ros-args", "--log-level", "WARN", "--log-level", "orvex.node:=debug",
                 "--enclave", "/e", "--disable-rosout-logs", "--enable-stdout-logs"}),
        true);
    EXPECT_EQ(parsed.log_levels, (std::vector<std::string>{"WARN", "orvex.node:=debug"}));
    EXPECT_EQ(parsed.accepted_without_effect,
              (std::vector<std::string>{"--enclave /e", "--disable-rosout-logs",
                                        "--enable-stdout-logs"}));
}

// Per the cases, "*" stands for exactly one name and "**" for any number of namespace levels,
// including none. A key without a leading '/' is read from the root, but a bare node name does not
// match a node inside a namespace.
TEST(Ros2Arguments, NodeKeysMatchAsRclcppMatchesThem) {
    struct Case {
        std::string key;
        std::string fqn;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"/**", "/unit", true},
        {"/**", "/car1/unit", true},
        {"/*", "/unit", true},
        {"/*", "/car1/unit", false},
        {"/car1/*", "/car1/unit", true},
        {"/car1/*", "/car2/unit", false},
        {"car1/unit", "/car1/unit", true},
        {"/car1/unit", "/car1/unit", true},
        {"unit", "/car1/unit", false},
        {"/**/unit", "/unit", true},
        {"/**/unit", "/a/b/unit", true},
        {"/**/unit", "/a/b/other", false},
        {"/car1/**", "/car1/unit", true},
        {"/car1/**", "/car2/unit", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(node_key_matches(c.key, c.fqn), c.matches) << c.key << " ~ " << c.fqn;
    }
}

// Numbers the files params1.yaml, params2.yaml and so on, so several files in one test never
// overwrite each other.
class Ros2ParamsFile : public ::testing::Test {
protected:
    std::string write(const std::string& text) {
        std::string path = folder_.file("params" + std::to_string(++count_) + ".yaml");
        std::ofstream(path) << text;
        return path;
    }

private:
    test::TemporaryFolder folder_{"orvex-ros2-params"};
    int count_ = 0;
};

// ROS 2's layout: node keys (nested or joined with '/'), ros__parameters, nested names joined
// with '.'; later values win as rcl and rclcpp combine them.
TEST_F(Ros2ParamsFile, LayoutNestingAndOrderAsRclKeepsThem) {
    // "car1:" nesting "unit:" means the same node as "/car1/unit"; the qos_overrides map below is
    // flattened with '.' into one parameter name.
    const std::string file = write(
        "/**:\n"
        "  ros__parameters:\n"
        "    port: 1\n"
        "    ip: \"10.0.0.1\"\n"
        "car1:\n"
        "  unit:\n"
        "    ros__parameters:\n"
        "      port: 2\n"
        "      qos_overrides:\n"
        "        /tf:\n"
        "          publisher:\n"
        "            depth: 3\n"
        "/car2/unit:\n"
        "  ros__parameters:\n"
        "    port: 4\n");
    const Ros2Arguments parsed =
        parse_ros2_arguments(command({"--ros-args", "--params-file", file}), true);
    EXPECT_EQ(parameter(parsed, "/car1/unit", "port"), ParameterValue(2));
    EXPECT_EQ(parameter(parsed, "/car2/unit", "port"), ParameterValue(4));
    EXPECT_EQ(parameter(parsed, "/car3/unit", "port"), ParameterValue(1));
    EXPECT_EQ(parameter(parsed, "/car1/unit", "ip"), ParameterValue(std::string("10.0.0.1")));
    EXPECT_EQ(parameter(parsed, "/car1/unit", "qos_overrides./tf.publisher.depth"),
              ParameterValue(3));

    // A "-p" after the file sets /** again, in place: the node's own key, given first, keeps
    // its value for rclcpp reads the keys in order of their first appearance.
    const Ros2Arguments later =
        parse_ros2_arguments(command({"--ros-args", "--params-file", file, "-p", "port:=9"}), true);
    EXPECT_EQ(parameter(later, "/car1/unit", "port"), ParameterValue(2));
    EXPECT_EQ(parameter(later, "/car3/unit", "port"), ParameterValue(9));
    const Ros2Arguments node_prefixed = parse_ros2_arguments(
        command({"--ros-args", "--params-file", file, "-p", "unit:port:=9"}), true);
    // "unit:port:=9" applies only to the node named unit, here checked at the root.
    EXPECT_EQ(parameter(node_prefixed, "/unit", "port"), ParameterValue(9));
}

// Refused in turn: a parameter with no node key, a node key without ros__parameters,
// ros__parameters at the top level, ros__parameters holding a scalar, and YAML that does not
// parse.
TEST_F(Ros2ParamsFile, FilesRclRefusesAreRefused) {
    for (const std::string& text :
         {std::string("port: 5\n"), std::string("/**:\n  port: 5\n"),
          std::string("ros__parameters:\n  port: 5\n"), std::string("/**:\n  ros__parameters: 5\n"),
          std::string("/**: [\n")}) {
        EXPECT_THROW(
            parse_ros2_arguments(command({"--ros-args", "--params-file", write(text)}), true),
            RosArgumentError)
            << text;
    }
}

// Names as rcl expands them for the node, then the first matching remapping, its sides
// expanded alike.
TEST(Ros2Naming, NamesResolveUnderTheNamespaceThenRemap) {
    struct Case {
        std::vector<std::string> words;
        std::string name;
        std::string resolved;
    };
    const std::vector<Case> cases = {
        {{}, "orvex/solution/tow", "/orvex/solution/tow"},
        {{}, "/orvex/solution/tow", "/orvex/solution/tow"},
        {{"-r", "__ns:=/car1"}, "orvex/solution/tow", "/car1/orvex/solution/tow"},
        {{"-r", "__ns:=/car1/"}, "orvex/solution/tow", "/car1/orvex/solution/tow"},
        {{"-r", "__ns:=/car1"}, "/tf", "/tf"},
        {{"-r", "__ns:=/car1", "-r", "__node:=unit"}, "~/state", "/car1/unit/state"},
        {{"-r", "__ns:=/car1", "-r", "/tf:=tf"}, "/tf", "/car1/tf"},
        {{"-r", "__ns:=/car1", "-r", "orvex/solution/tow:=tow"}, "orvex/solution/tow", "/car1/tow"},
        {{"-r", "__ns:=/a", "-r", "__ns:=/b"}, "x", "/a/x"},
        {{"-r", "/tf:=/one", "-r", "/tf:=/two"}, "/tf", "/one"},
        {{"-r", "rostopic:///tf:=/t"}, "/tf", "/t"},
        {{"-r", "rosservice:///tf:=/t"}, "/tf", "/tf"},
        {{"-r", "orvex_ros2_adapter:/tf:=/mine"}, "/tf", "/mine"},
        {{"-r", "other_node:/tf:=/theirs"}, "/tf", "/tf"},
        {{"-r", "other_node:__ns:=/x"}, "tow", "/tow"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"--ros-args"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const Ros2Naming naming =
            ros2_naming(parse_ros2_arguments(command(words), true), "orvex_ros2_adapter", "/");
        EXPECT_EQ(naming.resolve_topic(c.name), c.resolved)
            << c.name << " with " << ::testing::PrintToString(c.words);
    }
    // The ROS 1 node's namespace is the default, without a leading '/' too.
    EXPECT_EQ(ros2_naming(Ros2Arguments{}, "n", "car1").resolve_topic("tow"), "/car1/tow");
    // An empty token between two slashes and a name starting with a digit are refused.
    EXPECT_THROW(ros2_naming(Ros2Arguments{}, "n", "/").resolve_topic("orvex//tow"),
                 RosArgumentError);
    EXPECT_THROW(ros2_naming(Ros2Arguments{}, "n", "/").resolve_topic("9lives"), RosArgumentError);
}

// rclcpp's QoS override parameters: the words rmw knows, then applied over the topic's QoS.
TEST(Ros2QosOverrides, CheckedAndAppliedAsRclcppDoes) {
    const TopicSpec* tow = nullptr;
    const TopicSpec* latched = nullptr;
    // Finds the tow topic's entry in the topic table by its id.
    for (const TopicSpec& topic : topic_table()) {
        if (topic.id == TopicId::kTow) {
            tow = &topic;
        }
        if (topic.latched && latched == nullptr) {
            latched = &topic;
        }
    }
    ASSERT_NE(tow, nullptr);
    Settings settings;
    // Overrides are keyed by the fully resolved topic name; operator[] creates an empty entry.
    Ros2QosOverride& o = settings.ros2_qos_overrides["/car1/orvex/solution/tow"];
    // Named policies take the text argument, and "depth" takes the number with empty text.
    set_qos_override(o, "reliability", "best_effort", 0);
    set_qos_override(o, "durability", "transient_local", 0);
    set_qos_override(o, "depth", "", 7);
    // Starts from the topic's own QoS and applies the overrides stored for exactly this name.
    Ros2Qos qos = ros2_qos(*tow, settings, "/car1/orvex/solution/tow");
    EXPECT_EQ(qos.reliability, Ros2Reliability::kBestEffort);
    EXPECT_EQ(qos.durability, Ros2Durability::kTransientLocal);
    EXPECT_EQ(qos.history, Ros2History::kKeepLast);
    EXPECT_EQ(qos.depth, 7U);
    // Another name keeps the topic's own QoS.
    qos = ros2_qos(*tow, settings, "/orvex/solution/tow");
    EXPECT_EQ(qos.reliability, Ros2Reliability::kReliable);
    EXPECT_EQ(qos.depth, 1U);

    // keep_all reports depth 0, although depth 7 is still set.
    set_qos_override(o, "history", "keep_all", 0);
    qos = ros2_qos(*tow, settings, "/car1/orvex/solution/tow");
    EXPECT_EQ(qos.history, Ros2History::kKeepAll);
    EXPECT_EQ(qos.depth, 0U);
    // keep_last with a depth of 0 is the default depth, 1, as in rmw_cyclonedds.
    set_qos_override(o, "history", "keep_last", 0);
    set_qos_override(o, "depth", "", 0);
    qos = ros2_qos(*tow, settings, "/car1/orvex/solution/tow");
    EXPECT_EQ(qos.history, Ros2History::kKeepLast);
    EXPECT_EQ(qos.depth, 1U);
    // system_default gives reliable here, the same as tow's own setting shown above.
    set_qos_override(o, "reliability", "system_default", 0);
    EXPECT_EQ(ros2_qos(*tow, settings, "/car1/orvex/solution/tow").reliability,
              Ros2Reliability::kReliable);

    struct Refused {
        std::string policy;
        std::string text;
        long long depth;
    };
    // Refused in turn: a hyphenated word, a capitalised word, unknown durability and history
    // words, a negative depth, and a policy outside the four used above.
    for (const Refused& r : std::vector<Refused>{{"reliability", "best-effort", 0},
                                                 {"reliability", "Reliable", 0},
                                                 {"durability", "transient", 0},
                                                 {"history", "keep_some", 0},
                                                 {"depth", "", -1},
                                                 {"deadline", "", 5}}) {
        // A fresh override for each case keeps refused calls away from the one used above.
        Ros2QosOverride scratch;
        EXPECT_THROW(set_qos_override(scratch, r.policy, r.text, r.depth), QosOverrideError)
            << r.policy << " " << r.text;
    }
}

}  // namespace
}  // namespace orvex
