/*
 * Tests how the adapter reads its options into a Settings object. At the bottom are FindOption,
 * GetOptionString and GetOptionInt, which work on a plain argument list. On top of them sit
 * read_remote_host_options, read_options and read_reconnection_delay, which read through an
 * OptionSource built from the arguments and, optionally, from private parameters. Most tests are
 * tables: each builds the arguments with solution_run, reads into a default Settings, compares the
 * text written to the stream, then compares every field with a default Settings changed by the
 * row's lambda. read_all shows the order a whole run uses, and the last tests tie option_rows to
 * the parameters and to the usage text.
 */
#include "settings/options.h"
#include "settings/usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using orvex::ArgumentList;
using orvex::OptionSource;
using orvex::OtherParameterValue;
using orvex::PrivateParameters;
using orvex::Settings;

// Puts the program path and the mode word first, so a test's own options start at index 2, exactly
// as they would follow these two words in a real run.
ArgumentList solution_run(const std::vector<std::string>& options) {
    ArgumentList args{"/usr/bin/orvex_ros_adapter", "zorsolution2ros"};
    args.insert(args.end(), options.begin(), options.end());
    return args;
}

// Brackets each word so that empty words and blanks show in the trace: {"--ip", ""} becomes
// "[--ip] [] ".
std::string describe(const ArgumentList& args) {
    std::string text;
    for (const std::string& word : args) {
        text += "[" + word + "] ";
    }
    return text;
}

// Compares field by field so that a failure names the field. A field missing here goes unchecked
// by every table below.
void expect_settings_eq(const Settings& actual, const Settings& expected) {
    EXPECT_EQ(actual.remote_ip, expected.remote_ip);
    EXPECT_EQ(actual.remote_port, expected.remote_port);
    EXPECT_EQ(actual.reconnection_delay, expected.reconnection_delay);
    EXPECT_EQ(actual.topic_prefix, expected.topic_prefix);
    EXPECT_EQ(actual.publisher_queue_size, expected.publisher_queue_size);
    EXPECT_EQ(actual.use_original_timestamps, expected.use_original_timestamps);
    EXPECT_EQ(actual.pose_enu_frame, expected.pose_enu_frame);
    EXPECT_EQ(actual.published_frame, expected.published_frame);
    EXPECT_EQ(actual.remove_pos_offset, expected.remove_pos_offset);
    EXPECT_EQ(actual.publish_to_tf, expected.publish_to_tf);
    EXPECT_EQ(actual.publish_path, expected.publish_path);
    EXPECT_EQ(actual.path_max_length, expected.path_max_length);
    EXPECT_EQ(actual.publish_ref_station, expected.publish_ref_station);
    EXPECT_EQ(actual.decode_extension, expected.decode_extension);
    EXPECT_EQ(actual.odom_only, expected.odom_only);
    EXPECT_EQ(actual.pose_only, expected.pose_only);
    EXPECT_EQ(actual.enable_odom, expected.enable_odom);
    EXPECT_EQ(actual.enable_pose, expected.enable_pose);
    EXPECT_EQ(actual.odom_twist_covariance, expected.odom_twist_covariance);
    EXPECT_EQ(actual.customer_code, expected.customer_code);
    EXPECT_EQ(actual.publish_navsatfix, expected.publish_navsatfix);
    EXPECT_EQ(actual.navsatfix_frame, expected.navsatfix_frame);
    EXPECT_EQ(actual.publish_imu, expected.publish_imu);
    EXPECT_EQ(actual.publish_diagnostics, expected.publish_diagnostics);
    EXPECT_EQ(actual.diagnostics_min_rate, expected.diagnostics_min_rate);
    EXPECT_EQ(actual.diagnostics_max_rate, expected.diagnostics_max_rate);
    EXPECT_EQ(actual.use_gnss_time, expected.use_gnss_time);
    EXPECT_EQ(actual.leap_seconds, expected.leap_seconds);
    EXPECT_EQ(actual.record_raw, expected.record_raw);
    EXPECT_EQ(actual.ros2, expected.ros2);
    EXPECT_EQ(actual.ros2_distro, expected.ros2_distro);
}

TEST(FindOption, FirstExactMatchAnywhereInTheVector) {
    // Index 0 (a path that contains "--x") and index 1 (the mode word) are searched like any other
    // word.
    const ArgumentList args{"/bin/--x", "zorsolution2ros", "--port", "1", "--port", "--Port"};
    // The first of the two "--port" words is returned. "--Port" at index 5 is a different word,
    // because matching is exact and case-sensitive.
    EXPECT_EQ(orvex::FindOption(args, "--port"), 2U);
    EXPECT_EQ(orvex::FindOption(args, "--Port"), 5U);
    EXPECT_EQ(orvex::FindOption(args, "zorsolution2ros"), 1U);
    EXPECT_EQ(orvex::FindOption(args, "/bin/--x"), 0U);
    // A prefix of a word ("--por") and a word that only contains the name ("--x" inside
    // "/bin/--x") give no index. An empty list gives none either.
    EXPECT_FALSE(orvex::FindOption(args, "--por"));
    EXPECT_FALSE(orvex::FindOption(args, "--x"));
    EXPECT_FALSE(orvex::FindOption({}, "--port"));
}

// The value is the word right after the first occurrence of the option. A following word that
// begins with "--" is not taken, but a single dash or an empty word is taken. When nothing can be
// taken, the target keeps its value.
TEST(GetOptionString, TakesTheNextWordUnlessItIsAnOption) {
    struct Case {
        ArgumentList args;
        std::string expected;
    };
    const std::vector<Case> cases{
        {solution_run({"--ip", "10.0.0.2"}), "10.0.0.2"},
        {solution_run({"--ip", "-x"}), "-x"},
        {solution_run({"--ip", ""}), ""},
        {solution_run({"--ip", "--port", "7"}), "kept"},
        {solution_run({"--ip"}), "kept"},
        {solution_run({"--IP", "10.0.0.2"}), "kept"},
        {solution_run({"--ip", "10.0.0.2", "--ip", "10.0.0.3"}), "10.0.0.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.args));
        // The target starts as "kept", so each row shows whether GetOptionString wrote to it.
        std::string target = "kept";
        orvex::GetOptionString(c.args, "--ip", target);
        EXPECT_EQ(target, c.expected);
    }
}

// Conversion follows std::stoi: leading blanks and a sign are accepted, and trailing text is
// dropped ("12abc" gives 12). A failed conversion prints the exception's message and keeps the
// target. A converted value outside the allowed range prints a message naming the option, the
// range and the value kept.
TEST(GetOptionInt, ConvertsLikeStoiAndKeepsTheValueOnBadInput) {
    struct Case {
        std::string word;
        orvex::IntRange allowed;
        int expected;
        std::string output;
    };
    // The smallest int is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // in an int. "2147483648" itself overflows by one and is refused.
    const std::vector<Case> cases{
        {"42", orvex::kAnyInt, 42, ""},
        {"12abc", orvex::kAnyInt, 12, ""},
        {"  -7", orvex::kAnyInt, -7, ""},
        {"+8", orvex::kAnyInt, 8, ""},
        {"2147483647", orvex::kAnyInt, 2147483647, ""},
        {"-2147483648", orvex::kAnyInt, -2147483647 - 1, ""},
        {"abc", orvex::kAnyInt, 5, "Bad input: std::invalid_argument thrown\n"},
        {"-", orvex::kAnyInt, 5, "Bad input: std::invalid_argument thrown\n"},
        {"2147483648", orvex::kAnyInt, 5, "Integer overflow: std::out_of_range thrown\n"},
        {"12345678901", orvex::kAnyInt, 5, "Integer overflow: std::out_of_range thrown\n"},
        {"0", orvex::kNonNegative, 0, ""},
        {"-1", orvex::kNonNegative, 5,
         "Bad value for --value: -1 (allowed: 0 or more), keeping 5\n"},
        {"65536", orvex::kPortRange, 5,
         "Bad value for --value: 65536 (allowed: 1 to 65535), keeping 5\n"},
        {"65535", orvex::kPortRange, 65535, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        int target = 5;
        std::ostringstream out;
        orvex::GetOptionInt(solution_run({"--value", c.word}), "--value", target, out, c.allowed);
        EXPECT_EQ(target, c.expected);
        EXPECT_EQ(out.str(), c.output);
    }

    // With no usable word after the option, either because the next word is another option or
    // because there is none, nothing is converted or printed. These calls also use the default
    // range argument.
    int target = 5;
    std::ostringstream out;
    orvex::GetOptionInt(solution_run({"--value", "--other", "3"}), "--value", target, out);
    orvex::GetOptionInt(solution_run({"--value"}), "--value", target, out);
    EXPECT_EQ(target, 5);
    EXPECT_EQ(out.str(), "");
}

// The port must lie between 1 and 65535 and defaults to 6001, as the messages show. Successful
// reads write nothing, so the only expected output is the error lines.
TEST(RemoteHostOptions, PortIsCheckedAndNeverEchoed) {
    struct Case {
        std::vector<std::string> options;
        std::string output;
        // Applies the row's expected differences to a default Settings; a lambda that does nothing
        // means every field keeps its default.
        std::function<void(Settings&)> change;
    };
    const std::vector<Case> cases{
        {{}, "", [](Settings&) {}},
        {{"--ip", "192.168.1.20", "--port", "7001"},
         "",
         [](Settings& s) {
             s.remote_ip = "192.168.1.20";
             s.remote_port = 7001;
         }},
        {{"--port", "abc"}, "Bad input: std::invalid_argument thrown\n", [](Settings&) {}},
        {{"--port", "60010000000"},
         "Integer overflow: std::out_of_range thrown\n",
         [](Settings&) {}},
        {{"--port", "70000"},
         "Bad value for --port: 70000 (allowed: 1 to 65535), keeping 6001\n",
         [](Settings&) {}},
        {{"--port", "0"},
         "Bad value for --port: 0 (allowed: 1 to 65535), keeping 6001\n",
         [](Settings&) {}},
        {{"--port", "-6001"},
         "Bad value for --port: -6001 (allowed: 1 to 65535), keeping 6001\n",
         [](Settings&) {}},
        {{"--port", "1"}, "", [](Settings& s) { s.remote_port = 1; }},
        {{"--port", "65535"}, "", [](Settings& s) { s.remote_port = 65535; }},
        {{"--ip", "--port", "6002"}, "", [](Settings& s) { s.remote_port = 6002; }},
    };
    for (const Case& c : cases) {
        const ArgumentList args = solution_run(c.options);
        SCOPED_TRACE(describe(args));
        Settings settings;
        std::ostringstream out;
        // Built from the arguments alone: no private parameters take part.
        OptionSource source(args);
        orvex::read_remote_host_options(source, settings, out);
        EXPECT_EQ(out.str(), c.output);
        Settings expected;
        c.change(expected);
        expect_settings_eq(settings, expected);
    }
}

// The delay defaults to 5 and accepts 0, but a negative value is refused with the "0 or more"
// message.
TEST(ReconnectionDelay, ZeroAllowedNegativeRefused) {
    struct Case {
        std::vector<std::string> options;
        int expected;
        std::string output;
    };
    const std::vector<Case> cases{
        {{}, 5, ""},
        {{"--reconnection_delay", "1"}, 1, ""},
        {{"--reconnection_delay", "0"}, 0, ""},
        {{"--reconnection_delay", "-1"},
         5,
         "Bad value for --reconnection_delay: -1 (allowed: 0 or more), keeping 5\n"},
        {{"--reconnection_delay", "soon"}, 5, "Bad input: std::invalid_argument thrown\n"},
    };
    for (const Case& c : cases) {
        const ArgumentList args = solution_run(c.options);
        SCOPED_TRACE(describe(args));
        Settings settings;
        std::ostringstream out;
        OptionSource source(args);
        orvex::read_reconnection_delay(source, settings, out);
        EXPECT_EQ(settings.reconnection_delay, c.expected);
        EXPECT_EQ(out.str(), c.output);
    }
}

// customer_code is set before reading, because it comes from the configuration file and not from
// an option. echo holds only the lines that read_options prints between its heading and its
// closing empty line.
struct ReadOptionsCase {
    std::vector<std::string> options;
    int customer_code;
    std::string echo;  // between "Options set: " and the closing empty line
    std::function<void(Settings&)> change;
};

// Declared here and defined at the end, so that the two tables come first.
void run_read_options_cases(const std::vector<ReadOptionsCase>& cases);

TEST(ReadOptions, EchoAndSettings) {
    // An option that is named but has no usable value is still echoed with the value in force, as
    // "--topic_prefix" and "--pose_enu_frame" show. Host and delay options, even refused ones, are
    // neither read nor echoed here. A nonzero customer_code, negative ones included, drops every
    // odometry and pose option and prints the unavailable topics first. Unknown options are warned
    // about once each, in order of first appearance, before the echo. Words that hold ":=", words
    // that do not begin with "--", and "--help" among other words do not count as known options.
    const std::vector<ReadOptionsCase> cases{
        {{}, 0, "   no additional options set\n", [](Settings&) {}},
        {{"--publisher_queue_size", "10"},
         0,
         "   publisher_queue_size: 10\n",
         [](Settings& s) { s.publisher_queue_size = 10; }},
        {{"--publisher_queue_size", "0"},
         0,
         "   publisher_queue_size: 0\n",
         [](Settings& s) { s.publisher_queue_size = 0; }},
        {{"--publisher_queue_size", "-3"},
         0,
         "Bad value for --publisher_queue_size: -3 (allowed: 0 or more), keeping 1\n"
         "   publisher_queue_size: 1\n",
         [](Settings&) {}},
        {{"--publisher_queue_size", "many"},
         0,
         "Bad input: std::invalid_argument thrown\n"
         "   publisher_queue_size: 1\n",
         [](Settings&) {}},
        {{"--topic_prefix", "--publish_path"},
         0,
         "   topic_prefix: /orvex/solution\n"
         "   publish_path: enabled\n",
         [](Settings& s) { s.publish_path = true; }},
        {{"--pose_enu_frame"}, 0, "   pose_enu_frame: map\n", [](Settings&) {}},
        {{"--port", "abc", "--ip", "10.1.1.1", "--reconnection_delay", "2"},
         0,
         "   no additional options set\n",
         [](Settings&) {}},
        // Echoed in their fixed order, whatever the order on the command line.
        {{"--publish_ref_station", "--publish_path", "--published_frame", "imu", "--publish_to_tf",
          "--remove_pos_offset", "--pose_enu_frame", "odom", "--use_original_timestamps",
          "--topic_prefix", "/fusion", "--publisher_queue_size", "4", "--path_max_length", "500"},
         0,
         "   topic_prefix: /fusion\n"
         "   use_original_timestamps\n"
         "   pose_enu_frame: odom\n"
         "   remove_pos_offset: enabled\n"
         "   publish_to_tf: enabled\n"
         "   published_frame: imu\n"
         "   publish_path: enabled\n"
         "   path_max_length: 500\n"
         "   publish_ref_station: enabled\n"
         "   publisher_queue_size: 4\n",
         [](Settings& s) {
             s.topic_prefix = "/fusion";
             s.use_original_timestamps = true;
             s.pose_enu_frame = "odom";
             s.remove_pos_offset = true;
             s.publish_to_tf = true;
             s.published_frame = "imu";
             s.publish_path = true;
             s.path_max_length = 500;
             s.publish_ref_station = true;
             // Not on the command line: it follows from "--publish_ref_station", as the
             // single-option row below also shows.
             s.decode_extension = true;
             s.publisher_queue_size = 4;
         }},
        {{"--published_frame", "imu"},
         0,
         "   published_frame: imu\n",
         [](Settings& s) { s.published_frame = "imu"; }},
        {{"--path_max_length", "0"},
         0,
         "   path_max_length: 0\n",
         [](Settings& s) { s.path_max_length = 0; }},
        {{"--path_max_length", "-1"},
         0,
         "Bad value for --path_max_length: -1 (allowed: 0 or more), keeping 10000\n"
         "   path_max_length: 10000\n",
         [](Settings&) {}},
        {{"--path_max_length"}, 0, "   path_max_length: 10000\n", [](Settings&) {}},
        {{"--publish_ref_station"},
         0,
         "   publish_ref_station: enabled\n",
         [](Settings& s) {
             s.publish_ref_station = true;
             s.decode_extension = true;
         }},
        {{"--enable_odom"},
         0,
         "   enable_odom: set\n",
         [](Settings& s) {
             s.enable_odom = true;
             // "--enable_odom" turns on decode_extension as well, while "--enable_pose" alone does
             // not.
             s.decode_extension = true;
         }},
        {{"--enable_pose"}, 0, "   enable_pose: set\n", [](Settings& s) { s.enable_pose = true; }},
        {{"--enable_pose", "--enable_odom"},
         0,
         "   enable_odom: set\n"
         "   enable_pose: set\n",
         [](Settings& s) {
             s.enable_odom = true;
             s.enable_pose = true;
             s.decode_extension = true;
         }},
        {{"--pose_only", "--odom_only"},
         0,
         "   odom_only: set\n",
         [](Settings& s) {
             s.odom_only = true;
             // "--odom_only" implies enable_odom and wins over "--pose_only" given with it, so
             // pose_only and enable_pose stay false.
             s.enable_odom = true;
             s.decode_extension = true;
         }},
        {{"--enable_odom", "--pose_only", "--enable_pose"},
         0,
         "   pose_only: set\n",
         [](Settings& s) {
             // "--pose_only" implies enable_pose and drops the "--enable_odom" given with it, so
             // decode_extension stays off as well.
             s.pose_only = true;
             s.enable_pose = true;
         }},
        {{"--enable_odom", "--enable_pose", "--odom_only", "--pose_only"},
         7,
         "   specific customer_code: 7\n"
         "   --> topics not available: /odom, /ang_rate, /pose\n",
         [](Settings&) {}},
        // Every unknown option is named once, first; the word after it is no option.
        {{"--prot", "5", "--enable_odm", "--enable_pose", "--prot"},
         0,
         "[WARN] Unknown option --prot: ignored\n"
         "[WARN] Unknown option --enable_odm: ignored\n"
         "   enable_pose: set\n",
         [](Settings& s) { s.enable_pose = true; }},
        // Options are exact and case-sensitive; among other words "--help" is no option, and a
        // refused value that begins with "--" is a word of its own.
        {{"--Port", "7", "--help", "--topic_prefix", "--car"},
         0,
         "[WARN] Unknown option --Port: ignored\n"
         "[WARN] Unknown option --help: ignored\n"
         "[WARN] Unknown option --car: ignored\n"
         "   topic_prefix: /orvex/solution\n",
         [](Settings&) {}},
        // ROS remapping arguments, values and single-dash words are no options.
        {{"__name:=adapter", "_port:=7", "topic:=/other", "--x:=y", "__ns:=/a", "stray", "-h"},
         0,
         "   no additional options set\n",
         [](Settings&) {}},
        {{"--publisher_queue_size", "3"},
         -2,
         "   specific customer_code: -2\n"
         "   --> topics not available: /odom, /ang_rate, /pose\n"
         "   publisher_queue_size: 3\n",
         [](Settings& s) { s.publisher_queue_size = 3; }},
    };
    run_read_options_cases(cases);
}

// Odometry twist covariance, NavSatFix, Imu, diagnostics, GNSS time and raw recording: off by
// default, echoed after the odometry and pose selection and before the queue size, in a fixed
// order.
TEST(ReadOptions, FeatureOptionsEchoAndSettings) {
    // The twist covariance is echoed right after the odometry selection. It notes when it has no
    // effect and is refused outright under a customer_code. "--publish_imu" is refused under a
    // customer_code too, while navsatfix stays available. The diagnostics maximum is read before
    // the minimum, whatever the command line order, and the minimum's upper bound is the maximum
    // then in force (250 by default). leap_seconds defaults to 18 and is noted as having no effect
    // without "--use_gnss_time". "--record_raw" without a file records nothing.
    const std::vector<ReadOptionsCase> cases{
        {{"--odom_twist_covariance", "--enable_odom"},
         0,
         "   enable_odom: set\n"
         "   odom_twist_covariance: enabled\n",
         [](Settings& s) {
             s.enable_odom = true;
             s.decode_extension = true;
             s.odom_twist_covariance = true;
         }},
        {{"--odom_only", "--odom_twist_covariance"},
         0,
         "   odom_only: set\n"
         "   odom_twist_covariance: enabled\n",
         [](Settings& s) {
             s.odom_only = true;
             s.enable_odom = true;
             s.decode_extension = true;
             s.odom_twist_covariance = true;
         }},
        // Without /odom the setting is kept but the echo says it does nothing.
        {{"--odom_twist_covariance", "--pose_only"},
         0,
         "   pose_only: set\n"
         "   odom_twist_covariance: enabled (no effect without --enable_odom or --odom_only)\n",
         [](Settings& s) {
             s.pose_only = true;
             s.enable_pose = true;
             // Kept even though nothing publishes /odom; only the echo warns about it.
             s.odom_twist_covariance = true;
         }},
        {{"--odom_twist_covariance", "--enable_odom"},
         3,
         "   specific customer_code: 3\n"
         "   --> topics not available: /odom, /ang_rate, /pose\n"
         "   odom_twist_covariance: not available with a specific customer_code\n",
         [](Settings&) {}},
        {{"--publish_navsatfix", "--odom_twist_covariance", "--enable_odom"},
         0,
         "   enable_odom: set\n"
         "   odom_twist_covariance: enabled\n"
         "   publish_navsatfix: enabled\n",
         [](Settings& s) {
             s.enable_odom = true;
             s.decode_extension = true;
             s.odom_twist_covariance = true;
             s.publish_navsatfix = true;
         }},
        {{"--publish_navsatfix"},
         0,
         "   publish_navsatfix: enabled\n",
         [](Settings& s) { s.publish_navsatfix = true; }},
        {{"--navsatfix_frame", "antenna"},
         0,
         "   navsatfix_frame: antenna\n",
         [](Settings& s) { s.navsatfix_frame = "antenna"; }},
        {{"--navsatfix_frame", "--publish_navsatfix"},
         0,
         "   publish_navsatfix: enabled\n"
         "   navsatfix_frame: gnss\n",
         [](Settings& s) { s.publish_navsatfix = true; }},
        {{"--publish_imu"},
         0,
         "   publish_imu: enabled\n",
         [](Settings& s) {
             s.publish_imu = true;
             // The same implication as for odometry: publishing Imu also turns on
             // decode_extension.
             s.decode_extension = true;  // the angular rate is in the extension
         }},
        {{"--publish_imu", "--publish_navsatfix"},
         7,
         "   specific customer_code: 7\n"
         "   --> topics not available: /odom, /ang_rate, /pose\n"
         "   publish_navsatfix: enabled\n"
         "   publish_imu: not available with a specific customer_code\n",
         [](Settings& s) { s.publish_navsatfix = true; }},
        {{"--diagnostics_max_rate", "20", "--diagnostics_min_rate", "8", "--publish_diagnostics"},
         0,
         "   publish_diagnostics: enabled\n"
         "   diagnostics_min_rate: 8\n"
         "   diagnostics_max_rate: 20\n",
         [](Settings& s) {
             s.publish_diagnostics = true;
             s.diagnostics_min_rate = 8;
             s.diagnostics_max_rate = 20;
         }},
        // The minimum is checked against the maximum in force.
        {{"--diagnostics_min_rate", "300"},
         0,
         "Bad value for --diagnostics_min_rate: 300 (allowed: 1 to 250), keeping 5\n"
         "   diagnostics_min_rate: 5\n",
         [](Settings&) {}},
        {{"--diagnostics_min_rate", "300", "--diagnostics_max_rate", "400"},
         0,
         "   diagnostics_min_rate: 300\n"
         "   diagnostics_max_rate: 400\n",
         [](Settings& s) {
             s.diagnostics_min_rate = 300;
             // 300 passes here only because the maximum of 400 has already been taken when the
             // minimum is checked; alone it failed against 250.
             s.diagnostics_max_rate = 400;
         }},
        {{"--diagnostics_max_rate", "0"},
         0,
         "Bad value for --diagnostics_max_rate: 0 (allowed: 1 to 1000), keeping 250\n"
         "   diagnostics_max_rate: 250\n",
         [](Settings&) {}},
        {{"--use_gnss_time"},
         0,
         "   use_gnss_time: enabled, leap_seconds: 18\n",
         [](Settings& s) { s.use_gnss_time = true; }},
        // Both time options: the GNSS time wins and says so.
        {{"--use_gnss_time", "--leap_seconds", "17", "--use_original_timestamps"},
         0,
         "   use_original_timestamps\n"
         "   use_gnss_time: enabled, leap_seconds: 17, overrides use_original_timestamps\n",
         [](Settings& s) {
             s.use_gnss_time = true;
             // use_original_timestamps ends up false although it was given on the command line:
             // the GNSS time overrides it, as the echo says.
             s.leap_seconds = 17;
         }},
        {{"--leap_seconds", "19"},
         0,
         "   leap_seconds: 19 (no effect without --use_gnss_time)\n",
         [](Settings& s) { s.leap_seconds = 19; }},
        {{"--leap_seconds", "-1", "--use_gnss_time"},
         0,
         "Bad value for --leap_seconds: -1 (allowed: 0 or more), keeping 18\n"
         "   use_gnss_time: enabled, leap_seconds: 18\n",
         [](Settings& s) { s.use_gnss_time = true; }},
        {{"--record_raw", "/tmp/field.ubx"},
         0,
         "   record_raw: /tmp/field.ubx\n",
         [](Settings& s) { s.record_raw = "/tmp/field.ubx"; }},
        {{"--record_raw"}, 0, "   record_raw: no file given, not recording\n", [](Settings&) {}},
        {{"--ros2_distro", "jazzy", "--ros2"},
         0,
         "   ros2: enabled\n   ros2_distro: jazzy\n",
         [](Settings& s) {
             s.ros2 = true;
             s.ros2_distro = "jazzy";
         }},
        // After every earlier option and before the queue size, whatever the command line order.
        {{"--publisher_queue_size", "4", "--record_raw", "r.ubx", "--use_gnss_time",
          "--publish_diagnostics", "--publish_imu", "--navsatfix_frame", "gps",
          "--publish_navsatfix", "--enable_pose", "--publish_path"},
         0,
         "   publish_path: enabled\n"
         "   enable_pose: set\n"
         "   publish_navsatfix: enabled\n"
         "   navsatfix_frame: gps\n"
         "   publish_imu: enabled\n"
         "   publish_diagnostics: enabled\n"
         "   use_gnss_time: enabled, leap_seconds: 18\n"
         "   record_raw: r.ubx\n"
         "   publisher_queue_size: 4\n",
         [](Settings& s) {
             // publish_path comes first in the echo and the queue size comes last, even though the
             // command line gives them in the opposite order.
             s.publish_path = true;
             s.enable_pose = true;
             s.publish_navsatfix = true;
             s.navsatfix_frame = "gps";
             s.publish_imu = true;
             s.decode_extension = true;
             s.publish_diagnostics = true;
             s.use_gnss_time = true;
             s.record_raw = "r.ubx";
             s.publisher_queue_size = 4;
         }},
    };
    run_read_options_cases(cases);
}

// The whole reading with private parameters: remote host, options, reconnection delay.
std::string read_all(const ArgumentList& args, const PrivateParameters& parameters,
                     Settings& settings) {
    // The stream is handed to OptionSource, so type errors in the parameters are printed at
    // construction, before the host line.
    std::ostringstream out;
    OptionSource source(args, parameters, out);
    orvex::read_remote_host_options(source, settings, out);
    // mark gives " (parameter)" when the named value was set by a parameter and nothing otherwise,
    // as the expected host lines show.
    out << "host: " << settings.remote_ip << source.mark("--ip") << ':' << settings.remote_port
        << source.mark("--port") << '\n';
    orvex::read_options(source, settings, out);
    // The delay is read after the echo, so its messages come after the echo's closing empty line
    // and it never appears in the echo.
    orvex::read_reconnection_delay(source, settings, out);
    return out.str();
}

// what names the row in the trace. parameters maps names, written without "--", to typed values.
// output is the whole text read_all returns.
struct ParameterCase {
    std::string what;
    std::vector<std::string> options;
    PrivateParameters parameters;
    std::string output;
    std::function<void(Settings&)> change;
};

// Parameters give what the command line does not, are checked like the option's word with
// messages naming the parameter, and are marked in the echo only where they set the value.
TEST(PrivateParameters, PrecedenceChecksAndMarks) {
    // Messages name a parameter as "~name". Type errors are printed in name order, not the order
    // the row lists them, and strings are quoted while the double is shown as 5.0. A parameter
    // whose option is on the command line is ignored without a type check, as topic_prefix 5
    // shows. A value equal to the default is not marked. Unknown names are warned about once each,
    // but "effective" passes silently. Range errors come from the same checks the options use, at
    // the point where each option is read.
    const std::vector<ParameterCase> cases{
        {"parameter only",
         {},
         {{"port", 16700},
          {"topic_prefix", std::string("/car")},
          {"enable_odom", true},
          {"publish_path", false},
          {"reconnection_delay", 2},
          {"leap_seconds", 17}},
         "host: 127.0.0.1:16700 (parameter)\n"
         "Options set: \n"
         "   topic_prefix: /car (parameter)\n"
         "   enable_odom: set (parameter)\n"
         "   leap_seconds: 17 (parameter) (no effect without --use_gnss_time)\n\n",
         [](Settings& s) {
             s.remote_port = 16700;
             s.topic_prefix = "/car";
             s.enable_odom = true;
             // Follows from the enable_odom parameter as it does from the flag. publish_path false
             // equals the default, so it changes nothing and is not echoed.
             s.decode_extension = true;
             s.reconnection_delay = 2;
             s.leap_seconds = 17;
         }},
        {"an empty prefix, which no command line word can give",
         {},
         {{"topic_prefix", std::string()}},
         "host: 127.0.0.1:6001\nOptions set: \n   topic_prefix:  (parameter)\n\n",
         [](Settings& s) { s.topic_prefix.clear(); }},
        {"the command line wins, also a flag over a false parameter",
         {"--port", "7000", "--topic_prefix", "/flag", "--enable_pose"},
         {{"port", 16700}, {"topic_prefix", 5}, {"enable_pose", false}, {"use_gnss_time", true}},
         "host: 127.0.0.1:7000\n"
         "Options set: \n"
         "   topic_prefix: /flag\n"
         "   enable_pose: set\n"
         "   use_gnss_time: enabled (parameter), leap_seconds: 18\n\n",
         [](Settings& s) {
             s.remote_port = 7000;
             s.topic_prefix = "/flag";
             s.enable_pose = true;
             // The parameter sets use_gnss_time because the command line does not give it; the
             // echo marks it inside the line, before leap_seconds.
             s.use_gnss_time = true;
         }},
        {"values equal to the defaults change nothing and are not marked",
         {},
         {{"port", 6001},
          {"ip", std::string("127.0.0.1")},
          {"leap_seconds", 18},
          {"publish_path", false},
          {"record_raw", std::string()}},
         "host: 127.0.0.1:6001\nOptions set: \n   no additional options set\n\n",
         [](Settings&) {}},
        {"wrong types are refused once, before anything is read",
         {},
         {{"port", std::string("6001")},
          {"publish_path", 1},
          {"navsatfix_frame", 5.0},
          {"reconnection_delay", 2.5},
          {"enable_odom", OtherParameterValue{"a dictionary"}}},
         "Bad value for ~enable_odom: a dictionary (expected true or false), keeping false\n"
         "Bad value for ~navsatfix_frame: 5.0 (expected a string), keeping gnss\n"
         "Bad value for ~port: \"6001\" (expected an integer), keeping 6001\n"
         "Bad value for ~publish_path: 1 (expected true or false), keeping false\n"
         "Bad value for ~reconnection_delay: 2.5 (expected an integer), keeping 5\n"
         "host: 127.0.0.1:6001\nOptions set: \n   no additional options set\n\n",
         [](Settings&) {}},
        {"out of range: the option's message, naming the parameter",
         {},
         {{"port", 70000},
          {"path_max_length", -1},
          {"diagnostics_min_rate", 300},
          {"reconnection_delay", -1}},
         "Bad value for ~port: 70000 (allowed: 1 to 65535), keeping 6001\n"
         "host: 127.0.0.1:6001\n"
         "Options set: \n"
         "Bad value for ~path_max_length: -1 (allowed: 0 or more), keeping 10000\n"
         "   path_max_length: 10000\n"
         "Bad value for ~diagnostics_min_rate: 300 (allowed: 1 to 250), keeping 5\n"
         "   diagnostics_min_rate: 5\n\n"
         "Bad value for ~reconnection_delay: -1 (allowed: 0 or more), keeping 5\n",
         [](Settings&) {}},
        {"unknown names once each; what an earlier run wrote back is no input",
         {},
         {{"enable_odometry", true}, {"effective", OtherParameterValue{"a dictionary"}}},
         "[WARN] Unknown parameter ~enable_odometry: no option of this name, ignored\n"
         "host: 127.0.0.1:6001\nOptions set: \n   no additional options set\n\n",
         [](Settings&) {}},
        {"odom_only from a parameter wins over pose_only as the flag does",
         {},
         {{"pose_only", true}, {"odom_only", true}},
         "host: 127.0.0.1:6001\nOptions set: \n   odom_only: set (parameter)\n\n",
         [](Settings& s) {
             s.odom_only = true;
             s.enable_odom = true;
             // The same precedence as with the flags: pose_only and enable_pose stay false.
             s.decode_extension = true;
         }},
    };
    // Every row is read through read_all into a default Settings, then compared in full against
    // the row's expected changes.
    for (const ParameterCase& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings;
        EXPECT_EQ(read_all(solution_run(c.options), c.parameters, settings), c.output);
        Settings expected;
        c.change(expected);
        expect_settings_eq(settings, expected);
    }
}

// A refused parameter keeps the value in force where the options are read into settings that
// differ from the defaults (the converter keeps every pose of /path): the message names it.
TEST(PrivateParameters, ARefusedValueNamesTheValueKept) {
    // Values in force that differ from the defaults: a refused parameter must fall back to these
    // values, not to the defaults.
    Settings in_force;
    in_force.path_max_length = 0;
    in_force.topic_prefix = "/offline";
    std::ostringstream out;
    const ArgumentList args = solution_run({});
    // The fourth argument supplies the values in force. The type errors are printed during
    // construction, naming 0 and /offline as the values kept.
    OptionSource source(args, {{"path_max_length", std::string("abc")}, {"topic_prefix", 7}}, out,
                        in_force);
    EXPECT_EQ(out.str(),
              "Bad value for ~path_max_length: \"abc\" (expected an integer), keeping 0\n"
              "Bad value for ~topic_prefix: 7 (expected a string), keeping /offline\n");
    // Reading starts from the values in force, so after the refused parameters both fields still
    // hold them.
    Settings settings = in_force;
    std::ostringstream echo;
    orvex::read_options(source, settings, echo);
    EXPECT_EQ(settings.path_max_length, 0);
    EXPECT_EQ(settings.topic_prefix, "/offline");
}

// The prefix leads the topic names of every end (ROS 1, ROS 2, the converter's records): one
// that makes names ROS 1 or ROS 2 refuses is refused, from the flag and from the parameter,
// saying what is wrong. A relative or private prefix is left to the end, which resolves it.
TEST(ReadOptions, TopicPrefixFollowsTheRulesOfRosNames) {
    // Positions in these messages count from 1, so in "/car#1" the '#' is at position 5.
    const std::string kCharacters = " is not allowed: letters, digits, '_' and '/' only";
    const std::string kTrailingSlash =
        "it ends with '/', so that the topic names would hold '//' (an empty prefix puts the "
        "topics at the top level)";
    struct Case {
        std::string prefix;
        std::string error;  // after "is no valid ROS topic prefix: "; empty: taken
    };
    // Accepted: an empty prefix, a relative prefix, "~" or "~/" followed by a name, and lengths up
    // to 225 characters. 225 plus the 22 characters of "/pos_reference_station" gives exactly 247.
    // Refused: bytes outside letters, digits, '_' and '/' (non-printing and non-ASCII bytes are
    // shown in hex), a bad first character, '~' not followed by '/', '//' anywhere, a trailing
    // '/', a part that begins with a digit, and 226 characters.
    const std::vector<Case> cases{
        {"/orvex/solution", ""},
        {"", ""},
        {"solution", ""},  // relative: the ROS 1 node resolves it under its namespace
        {"car_1/gnss", ""},
        {"~", ""},
        {"~/gnss", ""},
        {"/a1/b_2/C", ""},
        {"/" + std::string(224, 'a'), ""},  // with /pos_reference_station: 247 characters
        {"my car: #1", "' ' at position 3" + kCharacters},
        {"/car#1", "'#' at position 5" + kCharacters},
        {"/car-1", "'-' at position 5" + kCharacters},
        {"/car.gnss", "'.' at position 5" + kCharacters},
        {"/car{ns}", "'{' at position 5" + kCharacters},
        {"/car\n1", "the byte 0x0a at position 5" + kCharacters},
        {"/caf\xc3\xa9", "the byte 0xc3 at position 5" + kCharacters},
        {"/a/~b", "'~' at position 4" + kCharacters},
        {"1car", "it begins with '1', not with a letter, '/' or '~'"},
        {"_car", "it begins with '_', not with a letter, '/' or '~'"},
        {" /car", "it begins with ' ', not with a letter, '/' or '~'"},
        {"~car", "'~' is not followed by '/': the node's private namespace is written ~/name"},
        {"/a//b", "it holds '//'"},
        {"//a", "it holds '//'"},
        {"/", kTrailingSlash},
        {"/a/", kTrailingSlash},
        {"/car/1st/x", "a part of it begins with a digit (1st), which ROS 2 does not allow"},
        {"/" + std::string(225, 'a'),
         "it is 226 characters long: the topic names would be longer than the 247 characters "
         "ROS 2 allows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // Each prefix is tried once as the word after "--topic_prefix" and once as a string
        // parameter, and both must give the same result.
        for (const bool by_parameter : {false, true}) {
            Settings settings;
            std::ostringstream out;
            const ArgumentList args =
                by_parameter ? solution_run({}) : solution_run({"--topic_prefix", c.prefix});
            PrivateParameters parameters;
            if (by_parameter) {
                parameters.emplace("topic_prefix", c.prefix);
            }
            OptionSource source(args, parameters, out);
            // An accepted prefix must reach the setting unchanged, including the empty string and
            // "~".
            if (c.error.empty()) {
                orvex::read_options(source, settings, out);
                EXPECT_EQ(settings.topic_prefix, c.prefix);
                continue;
            }
            // A refused prefix must make read_options throw invalid_argument. The message starts
            // with "--" or "~", depending on where the prefix came from.
            try {
                orvex::read_options(source, settings, out);
                ADD_FAILURE() << "taken";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), (by_parameter ? "~" : "--") +
                                                     std::string("topic_prefix '") + c.prefix +
                                                     "' is no valid ROS topic prefix: " + c.error);
            }
        }
    }
}

// Every option has a row, and every row's parameter reaches its setting: a value other than
// the default, of the row's type, is taken and marked.
TEST(PrivateParameters, EveryOptionIsAParameter) {
    // The row names, kept for the check against the usage text at the end.
    std::vector<std::string> names;
    for (const orvex::OptionRow& row : orvex::option_rows()) {
        names.emplace_back(row.name);
        PrivateParameters parameters;
        // Picks a value unlike the default, of the member's own type: a fixed string, true, or the
        // default plus one. Default plus one must pass every range check, for example port 6002 or
        // a diagnostics minimum of 6.
        std::visit(
            [&](auto member) {
                using T = std::decay_t<decltype(Settings{}.*member)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    parameters.emplace(row.name, std::string("from_parameter"));
                } else if constexpr (std::is_same_v<T, bool>) {
                    parameters.emplace(row.name, true);
                } else {
                    // The cast keeps the sum in the member's type, so the parameter holds the type
                    // the row expects and no type error is reported.
                    parameters.emplace(row.name, static_cast<T>(Settings{}.*member + 1));
                }
            },
            row.setting);
        SCOPED_TRACE(std::string(row.name));
        Settings settings;
        const std::string output = read_all(solution_run({}), parameters, settings);
        // The setting, wrapped as a ParameterValue, must equal the parameter exactly, which shows
        // the value reached this row's member.
        std::visit(
            [&](auto member) {
                EXPECT_EQ(orvex::ParameterValue(settings.*member),
                          parameters.at(std::string(row.name)));
            },
            row.setting);
        if (row.name != "reconnection_delay") {  // never echoed
            EXPECT_NE(output.find(" (parameter)"), std::string::npos) << output;
        }
        // A value of the right type and in range must pass without any error or unknown-name
        // warning.
        EXPECT_EQ(output.find("Bad value"), std::string::npos) << output;
        EXPECT_EQ(output.find("Unknown"), std::string::npos) << output;
    }
    // Every option of the usage text has a row.
    std::ostringstream usage;
    // The usage text, printed for a program name alone, is scanned for the options it mentions.
    orvex::print_usage({"orvex_ros_adapter"}, usage);
    const std::string text = usage.str();
    std::size_t words = 0;
    // Walks every "--" in the text. The search resumes after the name just read, so each
    // occurrence is handled once.
    for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at)) {
        at += 2;
        // A name ends at the first character outside lowercase letters, digits and '_'. When it
        // runs to the end of the text, npos makes substr take the rest.
        const std::size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_", at);
        const std::string name = text.substr(at, end - at);
        // A bare "--" and "--help" have no row, so they are skipped.
        if (name.empty() || name == "help") {
            continue;
        }
        ++words;
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // Guards against an empty or unparsed usage text, which would pass the loop with no checks at
    // all.
    EXPECT_GT(words, 20U);  // the usage text was read
}

// customer_code is set on both sides because read_options takes it as given. The echo is wrapped
// in the heading and the closing empty line that read_options always prints.
void run_read_options_cases(const std::vector<ReadOptionsCase>& cases) {
    for (const ReadOptionsCase& c : cases) {
        const ArgumentList args = solution_run(c.options);
        SCOPED_TRACE(describe(args));
        Settings settings;
        settings.customer_code = c.customer_code;
        std::ostringstream out;
        OptionSource source(args);
        orvex::read_options(source, settings, out);
        EXPECT_EQ(out.str(), "Options set: \n" + c.echo + "\n");
        Settings expected;
        expected.customer_code = c.customer_code;
        c.change(expected);
        expect_settings_eq(settings, expected);
    }
}

}  // namespace
