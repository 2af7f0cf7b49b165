// orvex_raw2bag writing MCAP, read back by readers no one on this project wrote: @mcap/core's
// indexed and stream readers (with CRC validation) and Foxglove's ROS 2 and ROS 1 decoders
// reading the file's own schema text (decode_mcap.mjs), compared message by message with the
// same conversion's bag as ROS's Python rosbag module reads it (mcap_check.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "convert/recording.h"
#include "json.h"
#include "solution/ros2_qos.h"
#include "support/harness.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

int g_folder_index = 0;

std::string new_folder(const std::string& name) {
    std::string folder = temp_dir() + "/mcap-" + name + "-" + std::to_string(++g_folder_index);
    fs::create_directories(folder);
    return folder;
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ToolRun {
    int status = -1;
    std::string output;
};

ToolRun run_tool(const std::vector<std::string>& argv, const std::string& name) {
    ChildProcess process(argv, log_path(name));
    ToolRun run;
    run.status = process.wait(300s);
    run.output = process.output();
    return run;
}

ToolRun raw2bag(std::vector<std::string> args) {
    args.insert(args.begin(), ORVEX_RAW2BAG_PATH);
    return run_tool(args, "raw2bag");
}

// Solutions with the extension (reference station, angular rate), a tenth of a second apart.
Bytes solutions(int count) {
    const SolutionExtension ext = make_sample_extension();
    Bytes bytes;
    for (int n = 0; n < count; ++n) {
        SolutionRecord r = make_distinct_record();
        r.id = static_cast<std::uint8_t>(n);
        r.week = 2390;
        r.tow = 345600.0 + 0.1 * n;
        r.pos = {0.1 * n, -0.2 * n, 0.01 * n};
        r.pos_llh = {48.0 + 1e-7 * n, 11.0 + 3e-7 * n, 500.0 + 0.001 * n};
        r.att_euler = {90.0 + 0.3 * n, 1.5, -0.5};
        const Bytes frame = encode_solution_frame(r, &ext);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

const std::string kDecodeScript = std::string(ORVEX_CONVERT_TEST_DIR) + "/decode_mcap.mjs";
const std::string kCheckScript = std::string(ORVEX_CONVERT_TEST_DIR) + "/mcap_check.py";
// Whether ROS 1 is there to read the bags beside the MCAP files (ROS's Python rosbag module); in
// a build without ROS 1 the MCAP files are still read by the MCAP project's reader.
constexpr bool kRos1Oracle = ORVEX_ROS1_ORACLE != 0;

// decode_mcap.mjs's output for `mcap`, written to `json_path`; its exit status.
int decode(const std::string& mcap, const std::string& json_path, std::string& output) {
    const ToolRun run = run_tool({"/bin/sh", "-c", R"(exec "$0" "$1" "$2" > "$3")",
                                  ORVEX_NODE_EXECUTABLE, kDecodeScript, mcap, json_path},
                                 "decode_mcap");
    output = run.output;
    std::ifstream in(json_path);
    output += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run.status;
}

const std::vector<std::string> kAllTopics = {
    "--enable_odom",         "--enable_pose",       "--publish_to_tf", "--publish_path",
    "--publish_ref_station", "--publish_navsatfix", "--publish_imu"};

const Json& channel_on(const Json& summary, const std::string& topic) {
    for (const Json& channel : summary["channels"].items()) {
        if (channel["topic"].str() == topic) {
            return channel;
        }
    }
    throw std::runtime_error("no channel " + topic);
}

// Every topic of the bag in the MCAP file, each message equal field by field (ros2: through
// CDR, header without seq; ros1: the bag's own bytes), for every compression; the file checks
// with both of @mcap/core's readers.
TEST(Mcap, BothProfilesHoldTheBagsMessagesForEveryCompression) {
    if (std::string(ORVEX_NODE_EXECUTABLE).empty()) {
        GTEST_SKIP() << "node not found";
    }
    const std::string folder = new_folder("profiles");
    const std::string input = folder + "/drive.ubx";
    write_file(input, solutions(1200));  // several chunks of 2 MB before compression
    std::vector<std::string> bag_args = kAllTopics;
    bag_args.insert(bag_args.end(), {"--quiet", "-o", folder + "/drive.bag", input});
    const ToolRun bag_run = raw2bag(bag_args);
    ASSERT_EQ(bag_run.status, 0) << bag_run.output;

    struct Case {
        std::string profile;
        std::string compression;        // "" without --compression: the default
        std::string chunk_compression;  // as the chunk index names it
    };
    const std::vector<Case> cases = {
        {"ros2", "none", ""}, {"ros2", "zstd", "zstd"}, {"ros2", "lz4", "lz4"},
        {"ros1", "none", ""}, {"ros1", "zstd", "zstd"}, {"ros1", "lz4", "lz4"},
        {"ros2", "", "zstd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile + " " + c.compression);
        const std::string mcap = folder + "/" + c.profile + "-" +
                                 (c.compression.empty() ? "default" : c.compression) + ".mcap";
        std::vector<std::string> args = kAllTopics;
        args.insert(args.end(), {"--quiet", "-o", mcap, input});
        if (!c.compression.empty()) {
            args.insert(args.begin(), {"--compression", c.compression});
        }
        if (c.profile != "ros2") {
            args.insert(args.begin(), {"--mcap_profile", c.profile});
        }
        const ToolRun run = raw2bag(args);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("MCAP: " + mcap + ", "), std::string::npos) << run.output;

        const std::string json_path = mcap + ".json";
        std::string decoded;
        ASSERT_EQ(decode(mcap, json_path, decoded), 0) << decoded.substr(0, 2000);
        const Json document = Json::parse(decoded.substr(decoded.find('{')));
        const Json& summary = document["summary"];
        EXPECT_EQ(summary["header"]["profile"].str(), c.profile);
        const std::uint64_t count = summary["statistics"]["messageCount"].u64();
        EXPECT_EQ(count, document["messages"].size());
        EXPECT_EQ(summary["indexedMessageCount"].u64(), count);
        EXPECT_EQ(summary["statistics"]["channelCount"].u64(), summary["channels"].size());
        ASSERT_GT(summary["chunkIndexes"].size(), 1U);
        for (const Json& chunk : summary["chunkIndexes"].items()) {
            EXPECT_EQ(chunk["compression"].str(), c.chunk_compression);
        }
        const std::string schema_encoding = c.profile == "ros2" ? "ros2msg" : "ros1msg";
        for (const Json& schema : summary["schemas"].items()) {
            EXPECT_EQ(schema["encoding"].str(), schema_encoding);
            EXPECT_EQ(schema["name"].str().find("/msg/") != std::string::npos, c.profile == "ros2")
                << schema["name"].str();
        }
        if (c.profile == "ros2") {
            // The QoS the ROS 2 end offers: /tf keeps 100, the latched station is
            // transient-local with depth 1, the others keep the queue of 1, volatile.
            const auto qos = [&summary](const std::string& topic) {
                return channel_on(summary, topic)["metadata"]["offered_qos_profiles"].str();
            };
            EXPECT_NE(
                qos("/tf").find("history: 1\n  depth: 100\n  reliability: 1\n  durability: 2"),
                std::string::npos);
            EXPECT_NE(qos("/orvex/solution/pos_reference_station")
                          .find("depth: 1\n  reliability: 1\n  durability: 1"),
                      std::string::npos);
            EXPECT_NE(
                qos("/orvex/solution/pos").find("depth: 1\n  reliability: 1\n  durability: 2"),
                std::string::npos);
            ASSERT_EQ(summary["metadata"].size(), 1U);
            EXPECT_EQ(summary["metadata"][0]["name"].str(), "rosbag2");
            const std::string yaml =
                summary["metadata"][0]["metadata"]["serialized_metadata"].str();
            EXPECT_NE(yaml.find("storage_identifier: mcap"), std::string::npos);
            EXPECT_NE(yaml.find("message_count: " + std::to_string(count) + "\n"),
                      std::string::npos);
        } else {
            EXPECT_EQ(summary["metadata"].size(), 0U);
        }

        if (!kRos1Oracle) {
            continue;  // the bag's side needs ROS 1's rosbag module
        }
        const ToolRun check = run_tool(
            {"/usr/bin/python3", kCheckScript, folder + "/drive.bag", json_path, c.profile},
            "mcap_check");
        EXPECT_EQ(check.status, 0) << check.output;
        EXPECT_NE(check.output.find("ok: " + std::to_string(count) + " messages"),
                  std::string::npos)
            << check.output;
    }
}

// The ROS 2 end's QoS overrides, given as to it after --ros-args (-p, or --params-file in ROS 2's
// layout), show in the overridden channel's offered_qos_profiles and in no other; a value the
// ROS 2 end refuses, and a ROS argument that means nothing offline, end the run.
TEST(Mcap, Ros2QosOverridesShowInTheirChannelOnly) {
    if (std::string(ORVEX_NODE_EXECUTABLE).empty()) {
        GTEST_SKIP() << "node not found";
    }
    const std::string folder = new_folder("qos");
    const std::string input = folder + "/drive.ubx";
    write_file(input, solutions(20));
    const std::string params_file = folder + "/qos.yaml";
    std::ofstream(params_file) << "/**:\n"
                                  "  ros__parameters:\n"
                                  "    qos_overrides:\n"
                                  "      /tf:\n"
                                  "        publisher:\n"
                                  "          reliability: best_effort\n"
                                  "          depth: 5\n";
    const std::string kTow = "/orvex/solution/tow";
    const std::string kPrefix = "qos_overrides." + kTow + ".publisher.";
    // rmw's numbers, as offered_qos_profiles_yaml writes them.
    const std::string kDefault = "- history: 1\n  depth: 1\n  reliability: 1\n  durability: 2\n";
    const std::string kTfDefault =
        "- history: 1\n  depth: 100\n  reliability: 1\n  durability: 2\n";
    const std::string kOverridden = "- history: 1\n  depth: 7\n  reliability: 2\n  durability: 2\n";
    struct Case {
        std::string name;
        std::vector<std::string> ros_args;
        std::map<std::string, std::string> qos_start;  // topic: its profile's start
        std::vector<std::string> echo;                 // lines the run prints
    };
    const std::vector<Case> cases = {
        {"none",
         {},
         {{kTow, kDefault}, {"/tf", kTfDefault}, {"/orvex/solution/pos", kDefault}},
         {}},
        {"-p",
         {"--ros-args", "-p", kPrefix + "reliability:=best_effort", "-p", kPrefix + "depth:=7",
          "--"},
         {{kTow, kOverridden}, {"/tf", kTfDefault}, {"/orvex/solution/pos", kDefault}},
         {"ROS 2 QoS override: " + kTow + " publisher reliability best_effort (ROS 2 parameter)",
          "ROS 2 QoS override: " + kTow + " publisher depth 7 (ROS 2 parameter)"}},
        {"--params-file",
         {"--ros-args", "--params-file", params_file},
         {{kTow, kDefault},
          {"/tf", "- history: 1\n  depth: 5\n  reliability: 2\n  durability: 2\n"},
          {"/orvex/solution/pos", kDefault}},
         {"ROS 2 parameter file: " + params_file,
          "ROS 2 QoS override: /tf publisher reliability best_effort (ROS 2 parameter)",
          "ROS 2 QoS override: /tf publisher depth 5 (ROS 2 parameter)"}},
        // Under a namespace the topic would be another; offline it has none.
        {"not published",
         {"--ros-args", "-p", "qos_overrides./car1/orvex/solution/tow.publisher.depth:=3"},
         {{kTow, kDefault}},
         {"[WARN] Unknown ROS 2 parameter qos_overrides./car1/orvex/solution/tow.publisher.depth: "
          "the node publishes no such topic, or has no such QoS policy; ignored"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mcap = folder + "/" + std::to_string(&c - cases.data()) + ".mcap";
        std::vector<std::string> args = kAllTopics;
        args.insert(args.end(), {"-o", mcap, input});
        args.insert(args.end(), c.ros_args.begin(), c.ros_args.end());
        const ToolRun run = raw2bag(args);
        ASSERT_EQ(run.status, 0) << run.output;
        for (const std::string& line : c.echo) {
            EXPECT_NE(run.output.find(line + "\n"), std::string::npos) << line << run.output;
        }
        const std::string json_path = mcap + ".json";
        std::string decoded;
        ASSERT_EQ(decode(mcap, json_path, decoded), 0) << decoded.substr(0, 2000);
        const Json document = Json::parse(decoded.substr(decoded.find('{')));
        const Json& summary = document["summary"];
        for (const auto& [topic, start] : c.qos_start) {
            const std::string qos =
                channel_on(summary, topic)["metadata"]["offered_qos_profiles"].str();
            EXPECT_EQ(qos.rfind(start, 0), 0U) << topic << ":\n" << qos;
        }
    }

    struct Refused {
        std::vector<std::string> ros_args;
        std::string error;  // the line printed
    };
    const std::vector<Refused> refused = {
        // The ROS 2 end's own words for a value rclcpp refuses.
        {{"--ros-args", "-p", kPrefix + "reliability:=fast"},
         "[ERROR] parameter '" + kPrefix +
             "reliability': unknown QoS policy reliability value: fast"},
        {{"--ros-args", "-p", kPrefix + "depth:=many"},
         "[ERROR] parameter '" + kPrefix +
             "depth' has invalid type: expected [integer] got [string]"},
        {{"--ros-args", "-r", "__ns:=/car1"},
         "[ERROR] --remap: offline only -p and --params-file are read from --ros-args"},
        {{"--ros-args", "--log-level", "debug"},
         "[ERROR] --log-level debug: offline only -p and --params-file are read from --ros-args"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.error);
        const std::string mcap = folder + "/refused.mcap";
        std::vector<std::string> args = {"-o", mcap, input};
        args.insert(args.end(), r.ros_args.begin(), r.ros_args.end());
        const ToolRun run = raw2bag(args);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(r.error + "\n"), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(mcap));
    }
}

// The CRCs are real: one flipped byte inside a chunk's records is reported by the reader.
TEST(Mcap, AFlippedByteInAChunkIsReported) {
    if (std::string(ORVEX_NODE_EXECUTABLE).empty()) {
        GTEST_SKIP() << "node not found";
    }
    const std::string folder = new_folder("flip");
    const std::string input = folder + "/drive.ubx";
    write_file(input, solutions(300));
    const std::string mcap = folder + "/drive.mcap";
    const ToolRun run = raw2bag({"--quiet", "--compression", "none", "-o", mcap, input});
    ASSERT_EQ(run.status, 0) << run.output;
    std::string decoded;
    ASSERT_EQ(decode(mcap, mcap + ".json", decoded), 0) << decoded.substr(0, 2000);

    Bytes bytes = read_bytes(mcap);
    // The middle of the file is inside the one chunk's messages.
    bytes[bytes.size() / 3] ^= 0x01;
    const std::string flipped = folder + "/flipped.mcap";
    write_file(flipped, bytes);
    EXPECT_NE(decode(flipped, flipped + ".json", decoded), 0);
    EXPECT_NE(decoded.find("CRC"), std::string::npos) << decoded.substr(0, 2000);
}

// The bag's safety applies to MCAP: bad input, an unknown format word, a profile for a bag,
// a compression of the other format: nothing under any output's name.
TEST(Mcap, RefusalsLeaveNothing) {
    const std::string folder = new_folder("refusals");
    const std::string good = folder + "/drive.ubx";
    write_file(good, solutions(20));
    const std::string noise = folder + "/noise.ubx";
    write_file(noise, Bytes(5000, 0x42));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string out = folder + "/out.mcap";
    const std::vector<Case> cases = {
        {{"-o", out, noise}, "[ERROR] no solution frame in the input: nothing written"},
        {{"--format", "mcap2", "-o", out, good}, "[ERROR] --format takes bag or mcap, not mcap2"},
        {{"--mcap_profile", "ros3", "-o", out, good},
         "[ERROR] --mcap_profile takes ros2 or ros1, not ros3"},
        {{"--mcap_profile", "ros1", "-o", folder + "/out.bag", good},
         "[ERROR] --mcap_profile applies to MCAP output only"},
        {{"--compression", "bz2", "-o", out, good},
         "[ERROR] --compression takes none, zstd or lz4 for MCAP, not bz2"},
        {{"--compression", "zstd", "-o", folder + "/out.bag", good},
         "[ERROR] --compression takes none, bz2 or lz4, not zstd"},
        {{"--format", "bag", "--compression", "zstd", "-o", out, good},
         "[ERROR] --compression takes none, bz2 or lz4, not zstd"},
        // Two outputs: neither is left when the input is bad or the second cannot be written;
        // each word must fit every output; the same file twice is refused.
        {{"-o", folder + "/out.bag", "-o", out, noise},
         "[ERROR] no solution frame in the input: nothing written"},
        {{"-o", folder + "/out.bag", "-o", folder + "/missing/out.mcap", good},
         "[ERROR] cannot write " + folder + "/missing/out.mcap"},
        {{"-o", out, "-o", folder + "/./out.mcap", good},
         "[ERROR] the outputs " + out + " and " + folder + "/./out.mcap are the same file"},
        {{"--compression", "zstd", "-o", folder + "/out.bag", "-o", out, good},
         "[ERROR] --compression takes none, bz2 or lz4, not zstd"},
        {{"--mcap_profile", "ros1", "-o", folder + "/a.bag", "-o", folder + "/b.bag", good},
         "[ERROR] --mcap_profile applies to MCAP output only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = raw2bag(c.args);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder)) {
            left.push_back(entry.path().filename().string());
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"drive.ubx", "noise.ubx"}));
    }
    // --format wins over the name; an existing MCAP is replaced only with --force.
    const ToolRun as_mcap = raw2bag({"--quiet", "--format", "mcap", "-o", folder + "/x.bag", good});
    ASSERT_EQ(as_mcap.status, 0) << as_mcap.output;
    const Bytes magic = {0x89, 'M', 'C', 'A', 'P', '0', '\r', '\n'};
    const Bytes written = read_bytes(folder + "/x.bag");
    ASSERT_GE(written.size(), magic.size());
    EXPECT_TRUE(std::equal(magic.begin(), magic.end(), written.begin()));
    const ToolRun again = raw2bag({"--quiet", "--format", "mcap", "-o", folder + "/x.bag", good});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(raw2bag({"--quiet", "--force", "-o", folder + "/x.bag", good}).status, 0);
}

// Splitting names MCAP parts as it names bag parts; each part is a complete file of its own,
// and the parts hold the messages of the bag's parts.
TEST(Mcap, SplitPartsAreCompleteFilesWithTheBagsMessages) {
    if (std::string(ORVEX_NODE_EXECUTABLE).empty()) {
        GTEST_SKIP() << "node not found";
    }
    const std::string folder = new_folder("split");
    const std::string input = folder + "/drive.ubx";
    write_file(input, solutions(300));  // 30 s
    for (const std::string name : {"drive.bag", "drive.mcap"}) {
        const ToolRun run = raw2bag({"--quiet", "--publish_path", "--split_duration", "12", "-o",
                                     (fs::path(folder) / name).string(), input});
        ASSERT_EQ(run.status, 0) << run.output;
    }
    for (int part = 0; part < 3; ++part) {
        SCOPED_TRACE(part);
        const std::string stem = folder + "/drive_" + std::to_string(part);
        const std::string json_path = stem + ".mcap.json";
        std::string decoded;
        ASSERT_EQ(decode(stem + ".mcap", json_path, decoded), 0) << decoded.substr(0, 2000);
        const Json document = Json::parse(decoded.substr(decoded.find('{')));
        const std::string yaml =
            document["summary"]["metadata"][0]["metadata"]["serialized_metadata"].str();
        EXPECT_NE(yaml.find("    - path: drive_" + std::to_string(part) + ".mcap\n"),
                  std::string::npos)
            << yaml;
        if (kRos1Oracle) {
            const ToolRun check = run_tool(
                {"/usr/bin/python3", kCheckScript, stem + ".bag", json_path, "ros2"}, "mcap_check");
            EXPECT_EQ(check.status, 0) << check.output;
        }
    }
    EXPECT_FALSE(fs::exists(folder + "/drive_3.mcap"));
}

// -o twice writes each file byte for byte as its own run does, from one pass (with the table,
// split parts, a compression word both formats take), and lists both in the summary.
TEST(Mcap, TwoOutputsEqualWhatTheirOwnRunsWrite) {
    const std::string folder = new_folder("two");
    const std::string input = folder + "/drive.ubx";
    write_file(input, solutions(300));  // 30 s
    struct Case {
        std::string name;
        std::vector<std::string> args;
    };
    std::vector<std::string> all_topics = kAllTopics;
    all_topics.emplace_back("--csv");
    all_topics.emplace_back("drive.csv");
    const std::vector<Case> cases = {
        {"all-topics-csv", all_topics},
        {"split", {"--publish_path", "--split_duration", "12"}},
        {"lz4", {"--compression", "lz4", "--enable_odom"}},
    };
    // The files of a folder by name, the input left out.
    const auto files_in = [](const std::string& dir) {
        std::map<std::string, Bytes> files;
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() != ".ubx") {
                files[entry.path().filename().string()] = read_bytes(entry.path().string());
            }
        }
        return files;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each run in its own folder, names relative to it, so that the MCAP metadata (which
        // names the file) is alike.
        const auto run_in = [&](const std::string& dir, const std::vector<std::string>& outputs,
                                bool with_csv) {
            fs::create_directories(dir);
            std::vector<std::string> args = {"/bin/sh", "-c", R"(cd "$0" && exec "$@")", dir,
                                             ORVEX_RAW2BAG_PATH};
            for (std::size_t i = 0; i < c.args.size(); ++i) {
                if (c.args[i] == "--csv" && !with_csv) {
                    ++i;
                    continue;
                }
                args.push_back(c.args[i]);
            }
            for (const std::string& output : outputs) {
                args.emplace_back("-o");
                args.push_back(output);
            }
            args.push_back(input);
            return run_tool(args, "raw2bag");
        };
        const std::string base = folder + "/" + c.name;
        const ToolRun bag = run_in(base + "-bag", {"drive.bag"}, true);
        ASSERT_EQ(bag.status, 0) << bag.output;
        const ToolRun mcap = run_in(base + "-mcap", {"drive.mcap"}, false);
        ASSERT_EQ(mcap.status, 0) << mcap.output;
        const ToolRun both = run_in(base + "-both", {"drive.bag", "drive.mcap"}, true);
        ASSERT_EQ(both.status, 0) << both.output;

        std::map<std::string, Bytes> expected = files_in(base + "-bag");
        const std::map<std::string, Bytes> mcap_files = files_in(base + "-mcap");
        expected.insert(mcap_files.begin(), mcap_files.end());
        const std::map<std::string, Bytes> written = files_in(base + "-both");
        ASSERT_GE(expected.size(), 2U);
        const auto names_of = [](const std::map<std::string, Bytes>& files) {
            std::vector<std::string> names;
            names.reserve(files.size());
            for (const auto& entry : files) {
                names.push_back(entry.first);
            }
            return names;
        };
        ASSERT_EQ(names_of(written), names_of(expected));
        for (const auto& [name, bytes] : expected) {
            EXPECT_TRUE(written.at(name) == bytes) << name << " differs from its own run's";
            // The summary names every file, with the format of each.
            const bool is_mcap = fs::path(name).extension() == ".mcap";
            const bool is_bag = fs::path(name).extension() == ".bag";
            if (is_mcap || is_bag) {
                const std::string line = std::string(is_mcap ? "MCAP: " : "bag: ") + name + ", " +
                                         std::to_string(bytes.size()) + " bytes";
                EXPECT_NE(both.output.find(line), std::string::npos) << line << "\n" << both.output;
            }
        }
    }

    // An output name that is taken stops the run before anything is written: the other
    // output is not created either.
    const std::string taken = folder + "/taken.mcap";
    write_file(taken, Bytes{1, 2, 3});
    const ToolRun refused = raw2bag({"--quiet", "-o", folder + "/new.bag", "-o", taken, input});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("[ERROR] " + taken + " exists; add --force to replace it"),
              std::string::npos)
        << refused.output;
    EXPECT_FALSE(fs::exists(folder + "/new.bag"));
    EXPECT_EQ(read_bytes(taken), (Bytes{1, 2, 3}));
}

// The one QoS choice that the DDS end offers and the MCAP channels describe.
TEST(Ros2Qos, QueueSizesLatchingAndKeepAll) {
    struct Case {
        TopicId topic;
        int publisher_queue_size;
        Ros2Durability durability;
        Ros2History history;
        std::uint32_t depth;
        std::string yaml_start;  // of offered_qos_profiles_yaml
    };
    const std::vector<Case> cases = {
        {TopicId::kPos, 1, Ros2Durability::kVolatile, Ros2History::kKeepLast, 1,
         "- history: 1\n  depth: 1\n  reliability: 1\n  durability: 2\n"},
        {TopicId::kPos, 25, Ros2Durability::kVolatile, Ros2History::kKeepLast, 25,
         "- history: 1\n  depth: 25\n  reliability: 1\n  durability: 2\n"},
        {TopicId::kPos, 0, Ros2Durability::kVolatile, Ros2History::kKeepAll, 0,
         "- history: 2\n  depth: 0\n  reliability: 1\n  durability: 2\n"},
        {TopicId::kTf, 0, Ros2Durability::kVolatile, Ros2History::kKeepLast, 100,
         "- history: 1\n  depth: 100\n  reliability: 1\n  durability: 2\n"},
        {TopicId::kPath, 1, Ros2Durability::kVolatile, Ros2History::kKeepLast, 10,
         "- history: 1\n  depth: 10\n  reliability: 1\n  durability: 2\n"},
        {TopicId::kPosReferenceStation, 0, Ros2Durability::kTransientLocal, Ros2History::kKeepLast,
         1, "- history: 1\n  depth: 1\n  reliability: 1\n  durability: 1\n"},
    };
    for (const Case& c : cases) {
        const TopicSpec& topic = topic_spec(c.topic);
        std::string trace(topic.suffix);
        trace += " queue " + std::to_string(c.publisher_queue_size);
        SCOPED_TRACE(trace);
        Settings settings;
        settings.publisher_queue_size = c.publisher_queue_size;
        const Ros2Qos qos = ros2_qos(topic, settings);
        EXPECT_EQ(qos.reliability, Ros2Reliability::kReliable);
        EXPECT_EQ(qos.durability, c.durability);
        EXPECT_EQ(qos.history, c.history);
        EXPECT_EQ(qos.depth, c.depth);
        EXPECT_EQ(offered_qos_profiles_yaml(topic, settings).rfind(c.yaml_start, 0), 0U)
            << offered_qos_profiles_yaml(topic, settings);
    }
}

}  // namespace
}  // namespace orvex::test
