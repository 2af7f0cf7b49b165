// orvex_raw2bag as a user runs it: its bags read back by librosbag's View, the Python rosbag
// module and rosbag check; its table read back bit-exact; bad input, existing and unwritable
// outputs, a full file system and Ctrl-C, with nothing left under the output's name unless the
// conversion completed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rosbag/bag.h>
#include <rosbag/view.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <geometry_msgs/PointStamped.h>
#include <nav_msgs/Odometry.h>
#include <sensor_msgs/TimeReference.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "settings/options.h"
#include "settings/params_file.h"
#include "solution/gnss_time.h"
#include "support/harness.h"
#include "tools/capture_frames.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

// Offset the tests pass to utc_from_gnss when they work out the stamps they expect. It equals the
// value the converter keeps for leap_seconds when none is given (the refusal cases expect "keeping
// 18"), so a stamp computed here can be compared exactly with one read from a bag.
constexpr int kLeapSeconds = 18;

// Makes each folder name unique within this process. new_folder increments the counter before
// using it, so the first folder ends in 1. Cases that reuse a name, such as "bad" in the bad-input
// loop or "interrupt" in the signal loop, still get separate folders.
int g_folder_index = 0;

// A fresh, empty folder for one case.
std::string new_folder(const std::string& name) {
    // create_directories does not empty a folder that already exists. The folder is fresh only
    // because the counter never repeats a suffix within one run.
    std::string folder = temp_dir() + "/" + name + "-" + std::to_string(++g_folder_index);
    fs::create_directories(folder);
    return folder;
}

// Returns the bare file names directly inside the folder, without recursing into subfolders and
// without paths. They are sorted, so a test can compare a folder with a literal vector whatever
// order directory_iterator yields. Like directory_iterator, it throws if the folder does not
// exist.
std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces any file at path. The temporary ofstream is flushed and closed at the end of the
// statement, so the file is complete before the next line starts the converter. A failed open or
// write is not reported.
void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Opened in binary so every byte comes back unchanged. The tests therefore also use it to compare
// two bags byte for byte. A missing file gives an empty string.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Outcome of one converter run. status stays -1 unless set from the child's exit.
struct ToolRun {
    int status = -1;
    std::string output;  // standard output and error together
};

// Puts the binary's path before args, waits up to 300 s for the child, and returns its status
// together with the combined output that ChildProcess captured.
ToolRun raw2bag(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ORVEX_RAW2BAG_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess process(argv, log_path("raw2bag"));
    ToolRun run;
    run.status = process.wait(300s);
    run.output = process.output();
    return run;
}

// Solution n of a drive-like sequence: every field distinct, time advancing 0.05 s.
SolutionRecord record(int n) {
    // Starts from make_distinct_record and overrides only the fields the tests check per solution.
    // For example, n = 3 gives id 3, tow 345600.15, pos (0.3, -0.6, 0.03), heading 90.9 and
    // num_sats 8. The week stays at 2390, so the stamps grow by 0.05 s with n.
    SolutionRecord r = make_distinct_record();
    r.id = static_cast<std::uint8_t>(n);
    r.week = 2390;
    r.tow = 345600.0 + 0.05 * n;
    r.pos = {0.1 * n, -0.2 * n, 0.01 * n};
    r.pos_llh = {48.0 + 1e-7 * n, 11.0 + 3e-7 * n, 500.0 + 0.001 * n};
    r.att_euler = {90.0 + 0.3 * n, 1.5, -0.5};
    // Cycles through 5 to 14 so that the column is not constant; n = 12 gives 5 + 2 = 7.
    r.num_sats = static_cast<std::uint8_t>(5 + n % 10);
    return r;
}

// Concatenates the frames of records first to first + count - 1. The same n always encodes the
// same record, so overlapping ranges give identical frames. With with_extension false, the frames
// carry no extension block.
Bytes solutions(int first, int count, bool with_extension = true) {
    Bytes bytes;
    const SolutionExtension ext = make_sample_extension();
    for (int n = first; n < first + count; ++n) {
        const Bytes frame = encode_solution_frame(record(n), with_extension ? &ext : nullptr);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// Expected UTC stamp of a record as a ros::Time. The optional from utc_from_gnss is dereferenced
// without a check, so callers pass only records whose week and time of week it can convert, as
// every record(n) here is.
ros::Time utc_stamp(const SolutionRecord& r) {
    const auto utc = utc_from_gnss(r.week, r.tow, kLeapSeconds);
    return {static_cast<std::uint32_t>(utc->sec), utc->nsec};
}

// Messages per topic as librosbag's View reads them.
std::map<std::string, std::size_t> view_counts(const std::string& path) {
    // Opens the bag read-only and walks a View over all its connections. Besides counting per
    // topic, it checks that message times never decrease. previous starts at ros::Time() (zero),
    // so the first message always passes that check.
    rosbag::Bag bag(path, rosbag::bagmode::Read);
    rosbag::View view(bag);
    std::map<std::string, std::size_t> counts;
    ros::Time previous;
    for (const rosbag::MessageInstance& m : view) {
        ++counts[m.getTopic()];
        EXPECT_GE(m.getTime(), previous) << m.getTopic();  // the View goes in time order
        previous = m.getTime();
    }
    return counts;
}

// Messages per topic as the Python rosbag module reads them; rosbag check must pass too.
std::map<std::string, std::size_t> python_counts(const std::string& path) {
    // The script's "count" mode is expected to print pairs of topic and count separated by
    // whitespace, including a "total" line that is kept out of the map. Reading stops at the first
    // pair that is not a word followed by a number.
    ChildProcess tool({"/usr/bin/python3", ORVEX_BAG_CHECK_PATH, "count", path},
                      log_path("python-count"));
    EXPECT_EQ(tool.wait(120s), 0) << tool.output();
    std::map<std::string, std::size_t> counts;
    std::istringstream lines(tool.output());
    std::string name;
    std::size_t count = 0;
    while (lines >> name >> count) {
        if (name != "total") {
            counts[name] = count;
        }
    }
    // rosbag check runs as a separate tool on the same bag. Both its zero exit and its "does not
    // need any migrations" line are required, so a bag whose message definitions the installed ROS
    // does not match fails here even if it opens.
    ChildProcess check({"rosbag", "check", path}, log_path("rosbag-check"));
    EXPECT_EQ(check.wait(120s), 0) << check.output();
    EXPECT_NE(check.output().find("does not need any migrations"), std::string::npos)
        << check.output();
    return counts;
}

// Every reader sees the same topics and counts as the converter's summary.
void expect_readers_agree(const std::string& bag, const ToolRun& run) {
    // The View's counts are the reference. The Python counts must equal them, and for each topic
    // the converter's summary must contain six spaces, the topic, a space and the count. For
    // example, "      /orvex/solution/tow 3000" gives summary_count 3000.
    const std::map<std::string, std::size_t> view = view_counts(bag);
    EXPECT_EQ(python_counts(bag), view);
    for (const auto& [topic, count] : view) {
        std::ostringstream line;
        line << topic;
        const std::string text = run.output;
        // The leading indent and the trailing space stop one topic from matching inside a longer
        // one. "/orvex/solution/pos " cannot match the line of /orvex/solution/pos_llh.
        const std::size_t at = text.find("      " + topic + " ");
        ASSERT_NE(at, std::string::npos) << topic << "\n" << text;
        // The text is read from just past the indent and the topic name. The stream skips the
        // space and reads the first number. If no number follows, summary_count stays 0 and the
        // comparison fails.
        std::istringstream rest(text.substr(at + 6 + topic.size()));
        std::size_t summary_count = 0;
        rest >> summary_count;
        EXPECT_EQ(summary_count, count) << topic;
    }
}

// The 17 topics written under /orvex/solution with default options, each once per solution. Cases
// that set standard expect every one of them at kCount messages.
const std::vector<std::string> kStandardSuffixes = {
    "/id",       "/week",           "/tow",        "/att_euler",        "/att_state", "/rtk_state",
    "/num_sats", "/imu_calibrated", "/pos",        "/pos_llh",          "/pos_xyz",   "/vel",
    "/acc",      "/pos_stddev",     "/vel_stddev", "/att_euler_stddev", "/accuracy"};

TEST(Bags, EveryReaderAcceptsThemWhateverTheOptionsAndCompression) {
    // With 3000 solutions, each compression writes a bag of several chunks, so every reader has to
    // cross chunk borders.
    constexpr int kCount = 3000;  // several chunks
    const std::string folder = new_folder("bags");
    const std::string input = folder + "/drive.ubx";
    write_file(input, solutions(0, kCount));

    struct Case {
        std::string name;
        std::vector<std::string> options;
        std::vector<std::string> topics;  // besides the standard ones when `standard`
        // When standard is false, the options replace the standard topics, as --odom_only and
        // --pose_only do. Only the listed topics are then expected, and the /tow checks below see
        // no message.
        bool standard;
    };
    const std::string p = "/orvex/solution";
    const std::vector<Case> cases = {
        {"defaults", {}, {}, true},
        {"every option",
         {"--enable_odom", "--enable_pose", "--publish_to_tf", "--publish_path",
          "--publish_ref_station", "--publish_navsatfix", "--publish_imu"},
         {p + "/odom", p + "/ang_rate", p + "/pose_enu", p + "/pos_reference_station", p + "/fix",
          p + "/imu", "/tf", "/path"},
         true},
        {"odom only", {"--odom_only", "--publish_ref_station"}, {p + "/odom"}, false},
        {"pose only", {"--pose_only"}, {p + "/pose_enu"}, false},
    };
    // Every case runs with every compression on the same input. The bag's name joins the
    // compression and the case's index, for example bz2-1.bag for the second case under bz2, so no
    // run finds an existing output.
    for (const std::string compression : {"none", "bz2", "lz4"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + ", compression " + compression);
            std::string bag = folder;
            bag.append("/").append(compression).append("-");
            bag.append(std::to_string(&c - cases.data())).append(".bag");
            // The case's options come after the input path, so the converter must take options in
            // any position.
            std::vector<std::string> args = {"--compression", compression, "-o", bag, input};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const ToolRun run = raw2bag(args);
            ASSERT_EQ(run.status, 0) << run.output;
            // All 3000 frames must be accepted. One refused frame would shift every per-solution
            // check below by one.
            EXPECT_NE(run.output.find("solutions: 3000 written, 0 refused"), std::string::npos)
                << run.output;
            expect_readers_agree(bag, run);

            // /path is the only topic expected once per run instead of once per solution, so its
            // count is 1 while every other listed topic expects kCount.
            std::map<std::string, std::size_t> expected;
            if (c.standard) {
                for (const std::string& suffix : kStandardSuffixes) {
                    expected[p + suffix] = kCount;
                }
            }
            for (const std::string& topic : c.topics) {
                expected[topic] = topic == "/path" ? 1 : kCount;
            }
            EXPECT_EQ(view_counts(bag), expected);

            // A second pass reads the message contents. n counts only /tow messages, so the n-th
            // /tow belongs to record(n): the View returns messages in time order, and stamps grow
            // with n.
            rosbag::Bag reader(bag, rosbag::bagmode::Read);
            rosbag::View view(reader);
            int n = 0;
            for (const rosbag::MessageInstance& m : view) {
                if (m.getTopic() == p + "/tow") {
                    // Header and bag time: the solution's UTC; time_ref its time of week.
                    const auto tow = m.instantiate<sensor_msgs::TimeReference>();
                    ASSERT_TRUE(tow);
                    // Header stamp and bag time both equal the record's UTC from utc_from_gnss
                    // with 18 leap seconds. For n = 0 that is week 2390, time of week 345600.
                    EXPECT_EQ(tow->header.stamp, utc_stamp(record(n)));
                    EXPECT_EQ(m.getTime(), utc_stamp(record(n)));
                    // Both sides go through ros::Time::fromSec, so they are rounded to nanoseconds
                    // the same way, for example 345600.05. The comparison is then exact despite
                    // the rounding.
                    EXPECT_EQ(tow->time_ref.toSec(), ros::Time().fromSec(record(n).tow).toSec());
                    // Header sequence numbers start at 0 and rise by one per /tow message, so they
                    // equal n.
                    EXPECT_EQ(tow->header.seq, static_cast<std::uint32_t>(n));
                    ++n;
                }
                if (m.getTopic() == p + "/odom") {
                    EXPECT_TRUE(m.instantiate<nav_msgs::Odometry>());
                }
            }
            // In the odom-only and pose-only cases no /tow topic exists, so n stays 0.
            EXPECT_EQ(n, c.standard ? kCount : 0);
        }
    }
}

TEST(Bags, OriginalTimestampsStampTheTimeOfWeek) {
    const std::string folder = new_folder("tow");
    const std::string input = folder + "/drive.ubx";
    write_file(input, solutions(0, 10));
    const std::string bag = folder + "/tow.bag";
    // --use_original_timestamps stamps messages with the time of week itself, not UTC. Record 0 is
    // therefore stamped 345600 s, with no week and no leap seconds added.
    const ToolRun run = raw2bag({"-o", bag, "--use_original_timestamps", input});
    ASSERT_EQ(run.status, 0) << run.output;
    rosbag::Bag reader(bag, rosbag::bagmode::Read);
    // TopicQuery limits the View to /pos, so n counts exactly the solutions in order.
    rosbag::View view(reader, rosbag::TopicQuery("/orvex/solution/pos"));
    int n = 0;
    for (const rosbag::MessageInstance& m : view) {
        const auto pos = m.instantiate<geometry_msgs::PointStamped>();
        ASSERT_TRUE(pos);
        ros::Time tow;
        tow.fromSec(record(n).tow);
        EXPECT_EQ(pos->header.stamp, tow);
        EXPECT_EQ(m.getTime(), tow);
        ++n;
    }
    EXPECT_EQ(n, 10);
}

// Splits a CSV line at the commas.
std::vector<std::string> fields_of(const std::string& line) {
    // getline drops an empty last field, so a line ending in a comma gets one appended: "a,b,"
    // gives a, b and an empty field. An empty line gives no field at all. Quotes are not
    // interpreted.
    std::vector<std::string> fields;
    std::istringstream in(line);
    std::string field;
    while (std::getline(in, field, ',')) {
        fields.push_back(field);
    }
    if (!line.empty() && line.back() == ',') {
        fields.emplace_back();
    }
    return fields;
}

TEST(Table, EveryValueReadsBackBitExact) {
    const std::string folder = new_folder("table");
    const std::string input = folder + "/drive.ubx";
    Bytes bytes = solutions(0, 20);
    // Record 20 is the odd row. Its pos holds NaN, +infinity and negative zero. Its vel holds
    // 1e-300, the most negative finite double, and 0.1 + 0.2 (which is not 0.3 in binary). The
    // table must print each of them with enough digits to read back exactly.
    SolutionRecord odd = record(20);
    odd.pos = {SolutionRecord::kNaN, std::numeric_limits<double>::infinity(), -0.0};
    odd.vel = {1e-300, -1.7976931348623157e308, 0.1 + 0.2};
    const SolutionExtension ext = make_sample_extension();
    const Bytes frame = encode_solution_frame(odd, &ext);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    write_file(input, bytes);
    const std::string csv = folder + "/drive.csv";
    // No -o: only the table is written. The folder check below confirms that no bag and no
    // temporary file remain beside it.
    const ToolRun run = raw2bag({"--csv", csv, "--enable_odom", "--publish_ref_station", input});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"drive.csv", "drive.ubx"}));

    std::istringstream lines(read_text(csv));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const std::vector<std::string> header = fields_of(line);
    std::map<std::string, std::size_t> column;
    // Columns are looked up by header name, so the test does not depend on column order. column.at
    // throws if the table lacks a name the test uses.
    for (std::size_t i = 0; i < header.size(); ++i) {
        column[header[i]] = i;
    }
    // strtod also accepts spellings of NaN and infinity, so the odd row parses like the others.
    const auto number = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
    // Equal bits: the sign of zero counts, every NaN is alike.
    const auto same_bits = [](double a, double b) {
        std::uint64_t bits_a = 0;
        std::uint64_t bits_b = 0;
        std::memcpy(&bits_a, &a, sizeof a);
        std::memcpy(&bits_b, &b, sizeof b);
        // memcpy copies the bit pattern without aliasing problems. 0.0 == -0.0 is true, but their
        // bits differ in the sign, so only the bit comparison tells them apart. NaNs are taken as
        // alike, whatever their payload.
        return (std::isnan(a) && std::isnan(b)) || bits_a == bits_b;
    };
    int n = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE("row " + std::to_string(n));
        const std::vector<std::string> f = fields_of(line);
        ASSERT_EQ(f.size(), header.size());
        // Row n is record(n) for n below 20, and row 20 is the odd record: 21 rows in all.
        const SolutionRecord r = n == 20 ? odd : record(n);
        const auto utc = utc_from_gnss(r.week, r.tow, kLeapSeconds);
        EXPECT_EQ(f[column.at("week")], std::to_string(r.week));
        EXPECT_TRUE(same_bits(number(f[column.at("tow_s")]), r.tow));
        // Only the whole seconds are compared, as the text before the first "."; a value of
        // "1234.5" gives "1234".
        EXPECT_EQ(f[column.at("utc_unix_s")].substr(0, f[column.at("utc_unix_s")].find('.')),
                  std::to_string(utc->sec));
        EXPECT_EQ(f[column.at("id")], std::to_string(r.id));
        EXPECT_EQ(f[column.at("num_sats")], std::to_string(r.num_sats));
        // Most expected values come from the row's record. The last two are equal in every row
        // because every frame was encoded with the same sample extension.
        const std::vector<std::pair<std::string, double>> values = {
            {"lat_deg", r.pos_llh[0]},
            {"lon_deg", r.pos_llh[1]},
            {"height_m", r.pos_llh[2]},
            {"ecef_x_m", r.pos_xyz[0]},
            {"pos_north_m", r.pos[0]},
            {"pos_east_m", r.pos[1]},
            {"pos_down_m", r.pos[2]},
            {"vel_north_m_s", r.vel[0]},
            {"vel_east_m_s", r.vel[1]},
            {"vel_down_m_s", r.vel[2]},
            {"acc_z_m_s2", r.acc[2]},
            {"heading_deg", r.att_euler[0]},
            {"roll_stddev_deg", r.att_euler_stddev[2]},
            {"accuracy_m", r.accuracy},
            {"ang_rate_east_deg_s", -2.25},
            {"ref_station_height_m", 530.25}};
        for (const auto& [name, value] : values) {
            EXPECT_TRUE(same_bits(number(f[column.at(name)]), value))
                << name << " " << f[column.at(name)];
        }
        ++n;
    }
    EXPECT_EQ(n, 21);
}

// Bad input: each case's exit status and message, and what is left in the folder.
TEST(BadInput, ClearMessagesAndNothingHalfWritten) {
    // A captured log of frames of other classes. It serves whole as the "no solution frame" input,
    // and cut into frames it is placed between the solutions of the mixed input.
    const Bytes captures = sim::read_file(kCaptureDir + "pygpsdata-NAV.log");
    const std::vector<Bytes> capture_frames = sim::cut_ubx_frames(captures);
    ASSERT_FALSE(capture_frames.empty());

    // Noise without a sync byte and a captured frame before every solution; every fifth
    // solution with a wrong checksum.
    Bytes mixed;
    int mixed_bad = 0;
    // 60 rounds, each of 25 noise bytes, one captured frame (cycling through the captured ones)
    // and one solution. Rounds 4, 9, ... 59 break the solution, so mixed_bad ends at 12 and 48
    // solutions stay good.
    for (int n = 0; n < 60; ++n) {
        // The noise byte changes with n, running from 0x30 at n = 0 to 0x57 at n = 39, then
        // repeating.
        mixed.insert(mixed.end(), 25, static_cast<std::uint8_t>(0x30 + n % 40));
        const Bytes& other = capture_frames[static_cast<std::size_t>(n) % capture_frames.size()];
        mixed.insert(mixed.end(), other.begin(), other.end());
        Bytes frame = encode_solution_frame(record(n));
        if (n % 5 == 4) {
            // XOR with 0xFF always changes the last byte, so the checksum no longer matches.
            frame.back() ^= 0xFF;
            ++mixed_bad;
        }
        mixed.insert(mixed.end(), frame.begin(), frame.end());
    }
    // Five whole frames, then the first 100 bytes of a sixth. The five must be written, and the
    // cut frame must not count as a bad checksum.
    Bytes truncated = solutions(0, 5);
    const Bytes last = encode_solution_frame(record(5));
    truncated.insert(truncated.end(), last.begin(), last.begin() + 100);
    Bytes refused;
    // Three frames whose time of week is -1. The converter refuses them as times that are not
    // valid, so nothing at all is written.
    for (int n = 0; n < 3; ++n) {
        SolutionRecord r = record(n);
        r.tow = -1.0;
        const Bytes frame = encode_solution_frame(r);
        refused.insert(refused.end(), frame.begin(), frame.end());
    }

    struct Case {
        std::string name;
        std::optional<Bytes> input;  // none: the input does not exist
        int status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"empty file", Bytes{}, 1, "[ERROR] no solution frame in the input: nothing written"},
        {"no solution frame", captures, 1, "[ERROR] no solution frame in the input"},
        {"truncated last frame", truncated, 0, "frames: 5 solution, 0 with a bad checksum, 0 of"},
        {"noise and captures", mixed, 0,
         "frames: " + std::to_string(60 - mixed_bad) + " solution, " + std::to_string(mixed_bad) +
             " with a bad checksum, 60 of other classes"},
        {"every time refused", refused, 1,
         "[ERROR] no solution written: all 3 solution frames were refused (time not valid)"},
        {"missing input", std::nullopt, 1, "No such file or directory"},
    };
    // Each case gets its own folder and asks for both a bag and a table. Afterwards the folder
    // must hold the input alone after a failure, nothing if there was no input, or the input and
    // both outputs after a success.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = new_folder("bad");
        const std::string input = folder + "/in.ubx";
        if (c.input) {
            write_file(input, *c.input);
        }
        const ToolRun run =
            raw2bag({"-o", folder + "/out.bag", "--csv", folder + "/out.csv", input});
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
        std::vector<std::string> expected;
        if (c.input) {
            expected.emplace_back("in.ubx");
        }
        if (c.status == 0) {
            // A success must write both outputs, and its bag must read the same in every reader as
            // in the summary.
            expected = {"in.ubx", "out.bag", "out.csv"};
            expect_readers_agree(folder + "/out.bag", run);
        }
        EXPECT_EQ(folder_names(folder), expected);
    }
}

// The summary says how many bytes at the end of the input belong to no complete frame; frames
// behind a false header that the input ends in still come out.
TEST(Summary, BytesAtTheEndInNoCompleteFrame) {
    const Bytes five = solutions(0, 5);
    const Bytes sixth = encode_solution_frame(record(5));
    const Bytes false_header{0xB5, 0x62, 0x02, 0xE0, 0xFF, 0xFF};  // claims 65,537 more bytes
    // Returns a followed by b as a new buffer; neither argument changes.
    const auto join = [](const Bytes& a, const Bytes& b) {
        Bytes out = a;
        out.insert(out.end(), b.begin(), b.end());
        return out;
    };
    struct Case {
        std::string name;
        Bytes input;
        std::string frames;
        std::string at_the_end;
    };
    // The last field is the expected count of trailing bytes in no complete frame. It is 100 for
    // the cut sixth frame, all 6 for a false header at the end, and 0 when the false header comes
    // first, because the five frames behind it are still found.
    const std::vector<Case> cases = {
        {"whole frames", five, "frames: 5 solution", "0"},
        {"truncated final frame", join(five, Bytes(sixth.begin(), sixth.begin() + 100)),
         "frames: 5 solution", "100"},
        {"false header at the end", join(five, false_header), "frames: 5 solution", "6"},
        {"frames behind a false header the input ends in", join(false_header, five),
         "frames: 5 solution, 0 with a bad checksum", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = new_folder("summary");
        write_file(folder + "/in.ubx", c.input);
        // A table-only run, which still prints the frame summary.
        const ToolRun run = raw2bag({"--csv", folder + "/out.csv", folder + "/in.ubx"});
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(c.frames), std::string::npos) << run.output;
        EXPECT_NE(
            run.output.find("\n   bytes at the end in no complete frame: " + c.at_the_end + "\n"),
            std::string::npos)
            << run.output;
    }
}

TEST(Outputs, AnExistingOutputIsReplacedOnlyWithForce) {
    const std::string folder = new_folder("exists");
    const std::string input = folder + "/in.ubx";
    write_file(input, solutions(0, 4));
    const std::string bag = folder + "/out.bag";
    // An existing output with known content. The refused run must leave both its bytes and the
    // folder unchanged.
    write_file(bag, Bytes{'o', 'l', 'd'});

    ToolRun run = raw2bag({"-o", bag, input});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("[ERROR] " + bag + " exists; add --force to replace it"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(read_text(bag), "old");
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"in.ubx", "out.bag"}));

    // With --force the old file is replaced. The new bag must hold the 4 solutions' /tow messages.
    run = raw2bag({"-o", bag, "--force", input});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(view_counts(bag).at("/orvex/solution/tow"), 4U);
}

// A tmpfs mounted for one case, unmounted at the end; empty when mounting is not allowed.
class Mount {
public:
    // mount needs privileges. If it fails, mounted_ stays false and the destructor does nothing,
    // so each test checks mounted() and skips what needs the mount. options are tmpfs options such
    // as "size=64k".
    Mount(const std::string& folder, const std::string& options) : folder_(folder) {
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    // Unmounts when the object leaves scope, after the converter has ended. Whatever was written
    // on the tmpfs goes with it.
    ~Mount() {
        if (mounted_) {
            ::umount(folder_.c_str());
        }
    }
    // Not copyable: a copy would unmount the same folder a second time.
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

// 400 solutions are more than the 64 KiB tmpfs below can hold, which is what the full-disk cases
// need.
TEST(Outputs, UnwritableFoldersAndAFullDiskLeaveNothing) {
    const std::string folder = new_folder("unwritable");
    const std::string input = folder + "/in.ubx";
    write_file(input, solutions(0, 400));

    // A folder that does not exist.
    ToolRun run = raw2bag({"-o", folder + "/missing/out.bag", input});
    // The folder's parent exists but the folder does not; the message must give the system's
    // reason.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("[ERROR] cannot write " + folder +
                              "/missing/out.bag: No such file or directory"),
              std::string::npos)
        << run.output;

    // A read-only folder: mounted read-only, as root ignores permission bits; otherwise the
    // permission bits.
    const std::string read_only = folder + "/read-only";
    fs::create_directories(read_only);
    std::optional<Mount> ro_mount;
    // As root, a tmpfs is mounted and then remounted read-only, because root ignores permission
    // bits. For other users, taking away the write bit is enough.
    if (::geteuid() == 0) {
        ro_mount.emplace(read_only, "size=64k");
        if (ro_mount->mounted()) {
            ::mount("tmpfs", read_only.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k");
        }
    } else {
        // owner_read with owner_exec: the folder can be listed and entered but not written.
        fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // Runs whenever the folder was made read-only by either means. As root without a mount nothing
    // would stop writes, so that case only prints a skip line and the test goes on.
    if (::geteuid() != 0 || ro_mount->mounted()) {
        run = raw2bag({"-o", read_only + "/out.bag", "--csv", read_only + "/out.csv", input});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("[ERROR] cannot write " + read_only + "/out.bag: "),
                  std::string::npos)
            << run.output;
        // Neither the bag, nor the table, nor a temporary file may be left behind.
        EXPECT_TRUE(folder_names(read_only).empty());
    } else {
        std::cout << "[ SKIPPED  ] read-only folder: tmpfs cannot be mounted here\n";
    }

    // A file system that fills up during the conversion.
    const std::string small = folder + "/small";
    fs::create_directories(small);
    // A 64 KiB tmpfs that the conversion fills. Without it the whole remaining test is skipped.
    Mount full(small, "size=64k");
    if (!full.mounted()) {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here";
    }
    struct Case {
        std::vector<std::string> args;
        std::string name;
    };
    // MCAP uncompressed: zstd could fit the whole drive into the small disk.
    const std::vector<Case> cases = {
        {{"-o", small + "/out"}, "out"},
        {{"--csv", small + "/out"}, "out"},
        {{"-o", small + "/out.mcap", "--compression", "none"}, "out.mcap"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.args[0]);
        std::vector<std::string> args = c.args;
        args.push_back(input);
        run = raw2bag(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("[ERROR] cannot write " + small + "/" + c.name +
                                  ": No space left on device"),
                  std::string::npos)
            << run.output;
        // After each failure the tmpfs must be empty again, so the next case starts with its full
        // 64 KiB.
        EXPECT_TRUE(folder_names(small).empty());
    }
}

// The converter reading its standard input from this process, so that a test can act while the
// conversion is under way: feed it, change its folder, signal it, end its input.
class PipedConversion {
public:
    // Creates a pipe and forks. In the child, the pipe's read end becomes standard input and the
    // log file becomes standard output and error, then exec runs the converter. The parent keeps
    // only the write end. If pipe fails, pid_ and input_ stay -1 and started() returns false.
    explicit PipedConversion(const std::vector<std::string>& args) : log_(log_path("piped")) {
        std::signal(SIGPIPE, SIG_IGN);  // a converter that ended must not end the test
        int ends[2];
        if (::pipe(ends) != 0) {
            return;
        }
        std::vector<std::string> argv = {ORVEX_RAW2BAG_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        // execv needs a null-terminated array of char*. The pointers point into argv, which lives
        // until the constructor returns, so they are still valid at the child's execv.
        std::vector<char*> pointers;
        pointers.reserve(argv.size() + 1);
        for (std::string& word : argv) {
            pointers.push_back(word.data());
        }
        pointers.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            // The parent ignores SIGPIPE, and an ignored signal stays ignored across exec. The
            // child restores the default, so the converter meets SIGPIPE as it would under a
            // shell.
            std::signal(SIGPIPE, SIG_DFL);
            ::dup2(ends[0], STDIN_FILENO);
            ::close(ends[0]);
            ::close(ends[1]);
            // O_TRUNC starts each run's log empty; wait() reads it back as the output.
            const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execv(pointers[0], pointers.data());
            ::_exit(127);
        }
        ::close(ends[0]);
        // Write end of the converter's standard input, -1 once closed.
        input_ = ends[1];
    }
    // Closes the input first. A child not yet waited for is killed with SIGKILL and reaped, so a
    // failed assertion never leaves a converter running.
    ~PipedConversion() {
        close_input();
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PipedConversion(const PipedConversion&) = delete;
    PipedConversion& operator=(const PipedConversion&) = delete;

    // True only when both the fork and the pipe succeeded.
    bool started() const { return pid_ > 0 && input_ >= 0; }
    // One write call, true only if every byte was taken. A write larger than the pipe's buffer
    // blocks until the converter reads. With SIGPIPE ignored, a converter that has already ended
    // makes the write fail instead of killing the test.
    bool feed(const Bytes& bytes) const {
        return ::write(input_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Closing the write end gives the converter end of input, which lets it finish and commit.
    // input_ becomes -1, so a second call does nothing.
    void close_input() {
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
    }
    // Sends the signal to the converter only, not to the test process.
    void signal(int signal_number) const { ::kill(pid_, signal_number); }
    // Exit status (128 + signal when a signal ended it) and output.
    ToolRun wait() {
        // Reaps the child, then reads the log. The status is the exit code, or 128 plus the signal
        // number; SIGKILL (9) gives 137.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ended_ = true;
        close_input();
        ToolRun run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.output = read_text(log_);
        return run;
    }

private:
    // Path of the log that holds standard output and error.
    std::string log_;
    // Child's process id: -1 if fork never ran, 0 only inside the child.
    pid_t pid_ = -1;
    int input_ = -1;
    // Set by wait(), so the destructor does not kill or reap a process already reaped.
    bool ended_ = false;
};

// Names in the folder with the random end of temporary names cut off:
// ".out.bag.orvex.tmp-*".
std::vector<std::string> folder_shape(const std::string& folder) {
    // ".out.bag.orvex.tmp-Ab12" becomes ".out.bag.orvex.tmp-*". Names without ".tmp-" are kept as
    // they are, and the order stays sorted.
    std::vector<std::string> names = folder_names(folder);
    for (std::string& name : names) {
        const std::size_t tmp = name.find(".tmp-");
        if (tmp != std::string::npos) {
            name = name.substr(0, tmp + 5) + "*";
        }
    }
    return names;
}

TEST(Outputs, AStopSignalMidConversionLeavesNothing) {
    // SIGPIPE comes when a console output is a closed pipe.
    for (const std::string output : {"out.bag", "out.mcap"}) {
        // Each of the four signals must end the run with exit status 1 and the "interrupted" line,
        // not a death by the signal. The converter has to catch them, remove its temporary files
        // and exit.
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            SCOPED_TRACE(output + " " + strsignal(signal_number));
            const std::string folder = new_folder("interrupt");
            // "-" reads the solutions from standard input, which stays open, so the conversion
            // cannot finish before the signal arrives.
            PipedConversion conversion(
                {"-o", folder + "/" + output, "--csv", folder + "/out.csv", "-"});
            ASSERT_TRUE(conversion.started());
            // Solutions go in, the input stays open: the conversion is under way.
            ASSERT_TRUE(conversion.feed(solutions(0, 200)));
            // Two names means both temporary files exist, the bag's (or MCAP's) and the table's.
            // Only then is the signal sent, so it arrives mid-conversion.
            ASSERT_TRUE(wait_for([&] { return folder_names(folder).size() == 2; }, 60s));
            // Sorted because folder_shape returns sorted names.
            std::vector<std::string> temporary{"." + output + ".orvex.tmp-*",
                                               ".out.csv.orvex.tmp-*"};
            std::sort(temporary.begin(), temporary.end());
            EXPECT_EQ(folder_shape(folder), temporary);

            conversion.signal(signal_number);
            const ToolRun run = conversion.wait();
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(run.output.find("[ERROR] interrupted: nothing written"), std::string::npos)
                << run.output;
            // The temporary files must be gone too, not only the final names.
            EXPECT_TRUE(folder_names(folder).empty());
        }
    }
}

// Runs the converter in `folder`, so that outputs and inputs can be named relative to it.
ToolRun raw2bag_in(const std::string& folder, const std::vector<std::string>& args,
                   const std::string& standard_input = "/dev/null") {
    // The shell gets the folder as $0 and the converter with its arguments as $@. It changes
    // directory, then execs the converter with standard input read from STDIN_FILE, which comes
    // through the child's environment (/dev/null by default).
    std::vector<std::string> argv = {"/bin/sh", "-c", R"(cd "$0" && exec "$@" < "$STDIN_FILE")",
                                     folder, ORVEX_RAW2BAG_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess process(argv, log_path("raw2bag"), {"STDIN_FILE=" + standard_input});
    ToolRun run;
    run.status = process.wait(300s);
    run.output = process.output();
    return run;
}

TEST(Outputs, AnOutputThatIsAnInputOrAnotherOutputIsRefusedEvenWithForce) {
    const Bytes raw = solutions(0, 20);
    struct Case {
        std::string name;
        std::vector<std::string> args;  // run in the folder that holds in.ubx
        std::string error;
    };
    const std::string split = "--split_duration";
    // Each error names the clash in the converter's words. A split part's name is STEM_INDEX.EXT.
    // For example, h.bag split every 0.2 s over 20 solutions (0.95 s of stamps) reaches h_2.bag, a
    // hard link to in.ubx.
    const std::vector<Case> cases = {
        {"bag over its input", {"-o", "in.ubx", "in.ubx"}, "the output in.ubx is the input in.ubx"},
        {"table over its input",
         {"--csv", "in.ubx", "in.ubx"},
         "the output in.ubx is the input in.ubx"},
        {"bag over a later input",
         {"-o", "./in.ubx", "other.ubx", "in.ubx"},
         "the output ./in.ubx is the input in.ubx"},
        {"a symbolic link to the input",
         {"-o", "link.bag", "in.ubx"},
         "the output link.bag is the input in.ubx"},
        {"a hard link to the input",
         {"-o", "hard.bag", "in.ubx"},
         "the output hard.bag is the input in.ubx"},
        {"the input through a symbolic link",
         {"-o", "in.ubx", "link.bag"},
         "the output in.ubx is the input link.bag"},
        {"standard input read from the output",
         {"-o", "in.ubx", "-"},
         "the output in.ubx is the input -"},
        {"bag and table one name",
         {"-o", "./a.bag", "--csv", "a.bag", "in.ubx"},
         "the outputs ./a.bag and a.bag are the same file"},
        {"bag and table through a folder",
         {"-o", "sub/../a.bag", "--csv", "a.bag", "in.ubx"},
         "the outputs sub/../a.bag and a.bag are the same file"},
        {"first part over the table",
         {"-o", "a.bag", split, "1", "--csv", "a_0.bag", "in.ubx"},
         "the outputs a_0.bag (part 0 of a.bag) and a_0.bag are the same file"},
        {"a later part over an input",
         {"-o", "in.bag", split, "0.2", "in.ubx", "in_1.bag"},
         "the output in_1.bag (part 1 of in.bag) is the input in_1.bag"},
        {"a later part over the table",
         {"-o", "s.bag", split, "0.2", "--csv", "s_3.bag", "in.ubx"},
         "the outputs s_3.bag (part 3 of s.bag) and s_3.bag are the same file"},
        {"a later MCAP part over the table",
         {"-o", "s.mcap", split, "0.2", "--csv", "./s_3.mcap", "in.ubx"},
         "the outputs s_3.mcap (part 3 of s.mcap) and ./s_3.mcap are the same file"},
        {"a later part over the input by another name",
         {"-o", "h.bag", split, "0.2", "in.ubx"},
         "the output h_2.bag (part 2 of h.bag) is the input in.ubx"},
        {"table over the parameter file",
         {"--params", "car.yaml", "--csv", "car.yaml", "in.ubx"},
         "the output car.yaml is the input car.yaml (--params)"},
        {"bag over the configuration file",
         {"--config", "my.conf", "-o", "my.conf", "in.ubx"},
         "the output my.conf is the input my.conf (the configuration file)"},
        {"bag over the default configuration file",
         {"-o", "configs/ORVEX.conf", "--format", "bag", "in.ubx"},
         "the output configs/ORVEX.conf is the input configs/ORVEX.conf (the configuration "
         "file)"},
        {"a part over the parameter file",
         {"--params", "car_1.bag", "-o", "car.bag", split, "100", "in.ubx"},
         "the output car_1.bag (part 1 of car.bag) is the input car_1.bag (--params)"},
    };
    // Small valid contents, so that a case can fail only on the name clash, and so that each file
    // can be compared afterwards.
    const std::string params = "enable_odom: true\n";
    const std::string config = "customer_code = 0\n";
    // Each case runs without and with --force: a clash between an output and an input or another
    // output is refused either way.
    for (const bool force : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (force ? ", --force" : ""));
            const std::string folder = new_folder("same");
            write_file(folder + "/in.ubx", raw);
            write_file(folder + "/other.ubx", raw);
            write_file(folder + "/in_1.bag", raw);
            fs::create_directories(folder + "/sub");
            // link.bag is a relative symbolic link to in.ubx. hard.bag and h_2.bag are hard links,
            // the same file under other names.
            fs::create_symlink("in.ubx", folder + "/link.bag");
            fs::create_hard_link(folder + "/in.ubx", folder + "/hard.bag");
            fs::create_hard_link(folder + "/in.ubx", folder + "/h_2.bag");
            std::ofstream(folder + "/car.yaml") << params;
            std::ofstream(folder + "/car_1.bag") << params;
            std::ofstream(folder + "/my.conf") << config;
            fs::create_directories(folder + "/configs");
            std::ofstream(folder + "/configs/ORVEX.conf") << config;
            // Snapshot of the names before the run. The folder must look exactly like this
            // afterwards.
            const std::vector<std::string> before = folder_names(folder);
            std::vector<std::string> args = c.args;
            if (force) {
                args.insert(args.begin(), "--force");
            }
            // The converter runs inside the folder with in.ubx as its standard input, so the input
            // "-" is the same file as in.ubx.
            const ToolRun run = raw2bag_in(folder, args, folder + "/in.ubx");
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_NE(run.output.find("[ERROR] " + c.error + "\n"), std::string::npos)
                << run.output;
            EXPECT_EQ(folder_names(folder), before);
            // Every input must keep its bytes, in.ubx through all its links included.
            EXPECT_TRUE(sim::read_file(folder + "/in.ubx") == raw);
            EXPECT_TRUE(sim::read_file(folder + "/in_1.bag") == raw);
            EXPECT_EQ(read_text(folder + "/car.yaml"), params);
            EXPECT_EQ(read_text(folder + "/car_1.bag"), params);
            EXPECT_EQ(read_text(folder + "/my.conf"), config);
            EXPECT_EQ(read_text(folder + "/configs/ORVEX.conf"), config);
            EXPECT_EQ(folder_names(folder + "/configs"), std::vector<std::string>{"ORVEX.conf"});
        }
    }
}

// A run with its standard output apart from its standard error: into a file, or into a pipe
// that nobody reads any more (as `| true` leaves it).
struct StreamsRun {
    // Exit status, or 128 plus the signal; -1 if the pipe could not be made.
    int status = -1;
    std::string out;
    std::string err;
};

// Forks the converter with standard output and error apart. Standard output goes to a file, or,
// with closed_pipe, to a pipe that has no reader. SIGPIPE is ignored in the test process and
// restored to the default in the child.
StreamsRun raw2bag_streams(const std::vector<std::string>& args, bool closed_pipe) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string out_path = log_path("raw2bag-stdout");
    const std::string err_path = log_path("raw2bag-stderr");
    std::vector<std::string> argv = {ORVEX_RAW2BAG_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (std::string& word : argv) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    int ends[2] = {-1, -1};
    // If pipe fails, an empty StreamsRun with status -1 is returned.
    if (closed_pipe && ::pipe(ends) != 0) {
        return {};
    }
    // The read end is closed before fork, so neither process ever holds it. The pipe has no reader
    // from the start, and the converter's first write to standard output fails.
    if (closed_pipe) {
        ::close(ends[0]);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        const int out =
            closed_pipe ? ends[1] : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    // The parent drops its copy of the write end, so the child's copy is the only one left.
    if (closed_pipe) {
        ::close(ends[1]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    StreamsRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Nothing of a closed pipe can be read, so out stays empty.
    run.out = closed_pipe ? std::string() : read_text(out_path);
    run.err = read_text(err_path);
    return run;
}

TEST(Outputs, TheTableGoesToStandardOutputAndAClosedOneIsAnError) {
    const std::string folder = new_folder("stdout");
    const std::string input = folder + "/in.ubx";
    write_file(input, solutions(0, 30));
    // A reference table from a plain run, compared later with what goes to standard output.
    ASSERT_EQ(raw2bag({"--csv", folder + "/table.csv", input}).status, 0);
    const std::string table = read_text(folder + "/table.csv");
    ASSERT_FALSE(table.empty());
    // Links of this folder stand for /dev/stdout and /dev/null, so that a converter that
    // replaced them would not replace the system's.
    const std::string dev = folder + "/dev";
    fs::create_directories(dev);
    // /proc/self/fd/1 resolves in whichever process opens it, so inside the converter the link
    // names the converter's own standard output.
    fs::create_symlink("/proc/self/fd/1", dev + "/stdout");
    fs::create_symlink("/dev/null", dev + "/null");
    // A named pipe in the folder: a file-system name that is not a regular file.
    ASSERT_EQ(::mkfifo((dev + "/fifo").c_str(), 0600), 0);

    struct Case {
        std::string name;
        std::vector<std::string> args;
        bool closed_pipe;
        int status;
        std::string err;                 // on standard error
        std::vector<std::string> names;  // in the folder afterwards, besides the input
    };
    // With --quiet, the summary is the only console output, and the case expects b.bag to remain.
    // Without --quiet, the option echo and the table go to the closed pipe too, and no bag may
    // remain.
    const std::vector<Case> cases = {
        {"table to standard output", {"--csv", "-"}, false, 0, "   table: standard output, ", {}},
        {"table to a link to /dev/stdout, with --force",
         {"--force", "--csv", dev + "/stdout", "-o", folder + "/a.bag"},
         false,
         0,
         "   table: standard output, ",
         {"a.bag"}},
        {"summary into a closed pipe",
         {"--quiet", "-o", folder + "/b.bag"},
         true,
         1,
         "[ERROR] standard output: Broken pipe\n",
         {"b.bag"}},
        {"option echo into a closed pipe",
         {"-o", folder + "/c.bag"},
         true,
         1,
         "[ERROR] standard output: Broken pipe\n",
         {}},
        {"table into a closed pipe",
         {"--csv", "-", "-o", folder + "/d.bag"},
         true,
         1,
         "[ERROR] standard output: Broken pipe\n",
         {}},
        // A device is no file to replace, and no "exists" that --force would cure.
        {"table to a pipe",
         {"--csv", dev + "/fifo", "-o", folder + "/e.bag"},
         false,
         1,
         "[ERROR] " + dev + "/fifo is not a file: only a file (or a link to one) is ever replaced",
         {}},
        {"table to a link to /dev/null, with --force",
         {"--force", "--csv", dev + "/null", "-o", folder + "/f.bag"},
         false,
         1,
         "[ERROR] " + dev + "/null is not a file: only a file (or a link to one) is ever replaced",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(input);
        const StreamsRun run = raw2bag_streams(args, c.closed_pipe);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.out, table);  // the table alone: the console's lines went to stderr
        }
        // Besides the case's own names, the folder always holds dev, in.ubx and table.csv. The
        // case's outputs are then removed so that the next case starts from the same folder.
        std::vector<std::string> names = c.names;
        names.insert(names.begin(), {"dev", "in.ubx", "table.csv"});
        std::sort(names.begin(), names.end());
        EXPECT_EQ(folder_names(folder), names);
        for (const std::string& name : c.names) {
            fs::remove(fs::path(folder) / name);
        }
    }
    // The links and the fifo must still be there, and still be links: no case replaced them.
    EXPECT_EQ(folder_names(dev), (std::vector<std::string>{"fifo", "null", "stdout"}));
    EXPECT_TRUE(fs::is_symlink(dev + "/stdout"));
    EXPECT_TRUE(fs::is_symlink(dev + "/null"));
}

// ROS 2's builtin_interfaces/Time holds int32 seconds: a later stamp in an MCAP file of the
// ros2 profile is named once; the ros1 profile and the bag hold it.
TEST(Outputs, AStampBeyondRos2TimeIsNamedOnce) {
    const std::string folder = new_folder("2038");
    Bytes late;
    for (int n = 0; n < 10; ++n) {
        SolutionRecord r = record(n);
        // Week 3100 puts the stamps past the largest signed 32-bit second count,
        // 2038-01-19T03:14:07Z.
        r.week = 3100;  // 2039
        const Bytes frame = encode_solution_frame(r);
        late.insert(late.end(), frame.begin(), frame.end());
    }
    write_file(folder + "/late.ubx", late);
    write_file(folder + "/now.ubx", solutions(0, 10));
    const std::string warning =
        "[WARN] a stamp after 2038-01-19T03:14:07Z does not fit ROS 2's builtin_interfaces/Time";
    struct Case {
        std::vector<std::string> args;
        int warnings;
    };
    // Expected warnings: one per run for a ros2 MCAP, even when it is split every 0.1 s into
    // several parts over 0.45 s of stamps. None for the ros1 profile or for a bag, and none for
    // stamps of week 2390.
    const std::vector<Case> cases = {
        {{"-o", folder + "/a.mcap", folder + "/late.ubx"}, 1},
        {{"-o", folder + "/b.mcap", "--split_duration", "0.1", folder + "/late.ubx"}, 1},
        {{"-o", folder + "/c.mcap", "--mcap_profile", "ros1", folder + "/late.ubx"}, 0},
        {{"-o", folder + "/d.bag", folder + "/late.ubx"}, 0},
        {{"-o", folder + "/e.mcap", folder + "/now.ubx"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const ToolRun run = raw2bag(c.args);
        EXPECT_EQ(run.status, 0) << run.output;
        // Counts the warning line in the output to check that it appears once per run, not once
        // per message or per part.
        EXPECT_EQ(count_occurrences(run.output, warning), c.warnings) << run.output;
    }
}

// A kill leaves temporary files: the next run into the folder names them and their sizes.
TEST(Outputs, TemporaryFilesOfAKilledRunAreReportedByTheNextRun) {
    const std::string folder = new_folder("killed");
    {
        PipedConversion conversion({"-o", folder + "/out.bag", "--csv", folder + "/out.csv", "-"});
        ASSERT_TRUE(conversion.started());
        ASSERT_TRUE(conversion.feed(solutions(0, 200)));
        ASSERT_TRUE(wait_for([&] { return folder_names(folder).size() == 2; }, 60s));
        conversion.signal(SIGKILL);
        // SIGKILL cannot be caught, so the status is 128 + 9 = 137 and the two temporary files
        // stay behind.
        EXPECT_EQ(conversion.wait().status, 128 + SIGKILL);
    }
    std::vector<std::string> left = folder_names(folder);
    ASSERT_EQ(left.size(), 2U);
    write_file(folder + "/in.ubx", solutions(0, 5));
    // The next run writes in the same folder. Its own temporary table is not reported, so exactly
    // the two leftovers give warnings.
    const ToolRun run = raw2bag({"--csv", folder + "/new.csv", folder + "/in.ubx"});
    EXPECT_EQ(run.status, 0) << run.output;
    for (const std::string& name : left) {
        const std::string path = (fs::path(folder) / name).string();
        // The warning names the full path and the size the file has at the time of this check.
        EXPECT_NE(run.output.find("[WARN] left by a conversion that was killed: " + path + " (" +
                                  std::to_string(fs::file_size(path)) +
                                  " bytes); no run writes it, it can be removed\n"),
                  std::string::npos)
            << run.output;
    }
    // The run's own temporary file is no leftover.
    EXPECT_EQ(count_occurrences(run.output, "[WARN] left by"), 2) << run.output;
}

TEST(Outputs, ANameTakenBeforeTheCommitLeavesNoOutput) {
    // The table's name is taken while the conversion runs: the bag must not appear either; with
    // --force the name is a folder, which no file replaces, and the bag it replaced comes back.
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "no --force");
        const std::string folder = new_folder("taken");
        std::vector<std::string> args = {"-o", folder + "/out.bag", "--csv", folder + "/out.csv",
                                         "-"};
        if (force) {
            args.insert(args.begin(), "--force");
            // With --force an old bag is there to be replaced, so three names appear during the
            // run: it and the two temporary files.
            write_file(folder + "/out.bag", Bytes{'o', 'l', 'd'});
        }
        PipedConversion conversion(args);
        ASSERT_TRUE(conversion.started());
        ASSERT_TRUE(conversion.feed(solutions(0, 50)));
        const std::size_t names = force ? 3 : 2;
        ASSERT_TRUE(wait_for([&] { return folder_names(folder).size() == names; }, 60s));
        // Once the temporary files exist, the table's final name is taken: by a folder with
        // --force, by another file without.
        if (force) {
            fs::create_directories(folder + "/out.csv");
        } else {
            write_file(folder + "/out.csv", Bytes{'t', 'h', 'e', 'i', 'r', 's'});
        }
        // Closing the input lets the conversion reach its commit, where the clash is found.
        conversion.close_input();
        const ToolRun run = conversion.wait();
        EXPECT_EQ(run.status, 1) << run.output;
        const std::string error =
            force ? "[ERROR] cannot write " + folder + "/out.csv: Is a directory\n"
                  : "[ERROR] " + folder + "/out.csv exists; add --force to replace it\n";
        EXPECT_NE(run.output.find(error), std::string::npos) << run.output;
        // With --force the old bag is back and the folder is left. Without it, only the other file
        // remains, with its own content.
        EXPECT_EQ(folder_names(folder), force ? (std::vector<std::string>{"out.bag", "out.csv"})
                                              : (std::vector<std::string>{"out.csv"}));
        if (force) {
            EXPECT_EQ(read_text(folder + "/out.bag"), "old");
        } else {
            EXPECT_EQ(read_text(folder + "/out.csv"), "theirs");
        }
    }
}

TEST(Options, TheNodesWordsAndRefusals) {
    const std::string folder = new_folder("options");
    const std::string input = folder + "/in.ubx";
    write_file(input, solutions(0, 3));
    // Parameter files with what the node refuses, and files that are no parameter file.
    const std::string refused = folder + "/refused.yaml";
    // Six keys, each refused differently: a negative length, an unknown name, a string for an
    // integer, a list for a boolean, a number for a string, and a quoted number for an integer.
    std::ofstream(refused) << "path_max_length: -3\nenable_odometry: true\nport: abc\n"
                              "publish_imu: [1, 2]\ntopic_prefix: 5\nleap_seconds: '17'\n";
    const std::string broken = folder + "/broken.yaml";
    // An unclosed flow sequence, which the YAML reader cannot parse.
    std::ofstream(broken) << "enable_odom: true\npublish_imu: [true\n";
    const std::string list = folder + "/list.yaml";
    // A top-level list instead of a map of names.
    std::ofstream(list) << "- enable_odom\n- publish_imu\n";
    // Offline /path keeps every pose (0): a refused value keeps that, and says so.
    const std::string path_length = folder + "/path_length.yaml";
    // A refused path_max_length keeps 0, which offline means that /path keeps every pose.
    std::ofstream(path_length) << "publish_path: true\npath_max_length: many\n";
    const std::string stdout_link = folder + "/stdout";
    const std::string stderr_link = folder + "/stderr";
    // Links in the test's folder standing for /dev/stdout and /dev/stderr; they must still be
    // links at the end.
    fs::create_symlink("/proc/self/fd/1", stdout_link);
    fs::create_symlink("/proc/self/fd/2", stderr_link);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"--bogus", "-o", folder + "/a.bag", input}, 1, "[ERROR] unknown option: --bogus"},
        {{input}, 1, "[ERROR] no output given: -o OUTPUT.bag and/or --csv OUTPUT.csv"},
        {{"-o", folder + "/b.bag"}, 1, "[ERROR] no input file given"},
        {{"-o", folder + "/c.bag", "--compression", "zip", input},
         1,
         "[ERROR] --compression takes none, bz2 or lz4, not zip"},
        {{"-o", folder + "/d.bag", "--config", folder + "/none.conf", input},
         1,
         "[ERROR] cannot read the configuration file " + folder + "/none.conf"},
        // The node's refusal line; the conversion goes on with the value kept.
        {{"-o", folder + "/e.bag", "--path_max_length", "-3", input},
         0,
         "Bad value for --path_max_length: -3 (allowed: 0 or more), keeping 0"},
        {{"-o", folder + "/f.bag", "--leap_seconds", "x", "--quiet", input},
         0,
         "Bad input: std::invalid_argument thrown"},
        // A parameter file's values are refused in the node's words for its parameters.
        {{"-o", folder + "/g.bag", "--params", refused, input},
         0,
         "Bad value for ~path_max_length: -3 (allowed: 0 or more), keeping 0"},
        {{"-o", folder + "/h.bag", "--params", refused, "--quiet", input},
         0,
         "[WARN] Unknown parameter ~enable_odometry: no option of this name, ignored"},
        {{"-o", folder + "/i.bag", "--params", refused, input},
         0,
         "Bad value for ~port: \"abc\" (expected an integer), keeping 6001"},
        {{"-o", folder + "/j.bag", "--params", refused, input},
         0,
         "Bad value for ~publish_imu: a list (expected true or false), keeping false"},
        {{"-o", folder + "/k.bag", "--params", refused, input},
         0,
         "Bad value for ~topic_prefix: 5 (expected a string), keeping /orvex/solution"},
        {{"-o", folder + "/l.bag", "--params", refused, input},
         0,
         "Bad value for ~leap_seconds: \"17\" (expected an integer), keeping 18"},
        {{"-o", folder + "/r.bag", "--params", path_length, input},
         0,
         "Bad value for ~path_max_length: \"many\" (expected an integer), keeping 0\n"},
        {{"-o", folder + "/m.bag", "--params", folder + "/none.yaml", input},
         1,
         "[ERROR] cannot read the parameter file " + folder +
             "/none.yaml: No such file or "
             "directory"},
        {{"-o", folder + "/n.bag", "--params", folder, input},
         1,
         "[ERROR] cannot read the parameter file " + folder + ": Is a directory"},
        {{"-o", folder + "/o.bag", "--params", broken, input},
         1,
         "[ERROR] " + broken + " is no valid YAML: line 3"},
        {{"-o", folder + "/p.bag", "--params", list, input},
         1,
         "[ERROR] " + list + " holds no map of parameter names"},
        {{"-o", folder + "/q.bag", "--params", input}, 1, "[ERROR] no input file given"},
        // Standard output takes the table only; no name of a descriptor is ever replaced. (Links
        // of this folder stand for /dev/stdout and /dev/stderr, so that a converter that did
        // replace them would not replace the system's.)
        {{"-o", "-", input},
         1,
         "[ERROR] -o -: a bag or MCAP file is written to a file, never to standard output or "
         "another descriptor (the table can go to standard output: --csv -)"},
        {{"--force", "-o", stdout_link, input},
         1,
         "[ERROR] -o " + stdout_link + ": a bag or MCAP file is written to a file"},
        {{"--force", "--csv", stderr_link, input},
         1,
         "[ERROR] --csv " + stderr_link + " names a descriptor other than standard output"},
    };
    // Each case is one run; the checks below apply to every case alike.
    for (const Case& c : cases) {
        const ToolRun run = raw2bag(c.args);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
        // --quiet keeps the refusals and the summary, not the echo.
        const bool quiet = std::find(c.args.begin(), c.args.end(), "--quiet") != c.args.end();
        // The "Options set" echo must appear exactly when the run succeeded without --quiet.
        EXPECT_EQ(run.output.find("Options set") != std::string::npos, !quiet && c.status == 0)
            << run.output;
        // A refused run leaves no output, and no file named "-".
        const auto output = std::find(c.args.begin(), c.args.end(), "-o");
        // "-o -" and the stdout link are refused names, checked by their messages. For any other
        // -o, the file must exist exactly when the run succeeded.
        if (output != c.args.end() && *(output + 1) != "-" && *(output + 1) != stdout_link) {
            EXPECT_EQ(fs::exists(*(output + 1)), c.status == 0) << *(output + 1);
        }
        // No file named "-" may appear in the test's working directory.
        EXPECT_FALSE(fs::exists("-"));
    }
    EXPECT_TRUE(fs::is_symlink(stdout_link));
    EXPECT_TRUE(fs::is_symlink(stderr_link));

    // A configuration file without customer_code: the node's warning, not under --quiet.
    const std::string no_code = folder + "/no-code.conf";
    std::ofstream(no_code) << "# nothing set\n";
    // Without --quiet the missing customer_code is warned about; with --quiet the warning is left
    // out and the run still succeeds.
    for (const bool quiet : {false, true}) {
        std::vector<std::string> args = {"--csv", folder + (quiet ? "/quiet.csv" : "/loud.csv"),
                                         "--config", no_code, input};
        if (quiet) {
            args.emplace_back("--quiet");
        }
        const ToolRun run = raw2bag(args);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(
            run.output.find("[WARN] Parameter 'customer_code' not found") == std::string::npos,
            quiet)
            << run.output;
    }

    // A customer specific frame definition leaves odometry and pose off, as in the node.
    const std::string config = folder + "/custom.conf";
    // A customer_code other than 0 selects a specific frame definition. That switches odometry off
    // even though --enable_odom is given.
    std::ofstream(config) << "customer_code = 7 # specific\n";
    const std::string bag = folder + "/custom.bag";
    const ToolRun run = raw2bag({"-o", bag, "--config", config, "--enable_odom", input});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("--> topics not available: /odom, /ang_rate, /pose"),
              std::string::npos)
        << run.output;
    // No /odom message may be in the bag, not only a note in the output.
    EXPECT_EQ(view_counts(bag).count("/orvex/solution/odom"), 0U);
}

TEST(Options, EveryOptionOfTheNodeIsAcceptedAndThoseWithoutEffectOfflineSaySo) {
    const std::string folder = new_folder("every-option");
    const std::string input = folder + "/in.ubx";
    write_file(input, solutions(0, 3));
    // Options that the node takes but that cannot act offline. Each must print a "(no effect
    // offline)" note, and no other option may.
    const std::set<std::string> live_only = {"ip",
                                             "port",
                                             "reconnection_delay",
                                             "publisher_queue_size",
                                             "publish_diagnostics",
                                             "diagnostics_min_rate",
                                             "diagnostics_max_rate",
                                             "record_raw",
                                             "ros2",
                                             "ros2_distro"};
    // Each option the option table lists is tried alone: flags bare, string options with "x", the
    // others with "5". The output file is named after the option.
    for (const OptionRow& row : option_rows()) {
        const std::string name(row.name);
        SCOPED_TRACE(name);
        std::vector<std::string> args = {"-o", std::string(folder).append("/").append(name),
                                         "--" + name};
        const bool flag = std::holds_alternative<bool Settings::*>(row.setting);
        if (!flag) {
            args.emplace_back(std::holds_alternative<std::string Settings::*>(row.setting) ? "x"
                                                                                           : "5");
        }
        args.push_back(input);
        const ToolRun run = raw2bag(args);
        EXPECT_EQ(run.status, 0) << run.output;
        // For --port, args[3] is "5", so the note is "   port: 5 (no effect offline)". A flag such
        // as publish_diagnostics gives "   publish_diagnostics (no effect offline)".
        const std::string note =
            "   " + name + (flag ? "" : ": " + args[3]) + " (no effect offline)\n";
        EXPECT_EQ(run.output.find(note) != std::string::npos, live_only.count(name) == 1)
            << run.output;
    }

    // --odom_twist_covariance fills the linear block of /odom's twist covariance.
    std::map<bool, double> variance;
    // Only the first /odom message's twist covariance[0] is read: zero without the option and
    // positive with it.
    for (const bool covariance : {false, true}) {
        const std::string bag = folder + (covariance ? "/with.bag" : "/without.bag");
        std::vector<std::string> args = {"-o", bag, "--enable_odom", input};
        if (covariance) {
            args.emplace_back("--odom_twist_covariance");
        }
        const ToolRun run = raw2bag(args);
        ASSERT_EQ(run.status, 0) << run.output;
        rosbag::Bag reader(bag, rosbag::bagmode::Read);
        for (const rosbag::MessageInstance& m :
             rosbag::View(reader, rosbag::TopicQuery("/orvex/solution/odom"))) {
            variance[covariance] = m.instantiate<nav_msgs::Odometry>()->twist.covariance[0];
            break;
        }
    }
    EXPECT_EQ(variance.at(false), 0.0);
    EXPECT_GT(variance.at(true), 0.0);
}

// A parameter file gives the bag that its options as flags give, byte for byte; a flag wins
// over the file.
TEST(Options, AParameterFileConvertsAsItsOptionsGivenAsFlags) {
    const std::string folder = new_folder("params");
    const std::string input = folder + "/in.ubx";
    write_file(input, solutions(0, 20));
    struct Case {
        std::string name;
        std::string yaml;  // written to a file for --params; empty: the package's file
        std::vector<std::string> with_file;  // more words beside --params
        std::vector<std::string> flags;      // the same options as flags alone
        std::string echo;                    // in the output of the run with the file
    };
    const std::vector<Case> cases = {
        {"switches, texts and numbers as YAML types them",
         "enable_odom: yes\npublish_to_tf: True\npublish_path: on\ntopic_prefix: /car\n"
         "path_max_length: 0x10\nleap_seconds: 1_7\npublished_frame: \"7\"\n",
         {},
         {"--enable_odom", "--publish_to_tf", "--publish_path", "--topic_prefix", "/car",
          "--path_max_length", "16", "--leap_seconds", "17", "--published_frame", "7"},
         "   enable_odom: set (parameter)\n"},
        {"time of week, Imu and NavSatFix",
         "use_original_timestamps: true\npublish_imu: true\npublish_navsatfix: true\n"
         "navsatfix_frame: 'antenna'\npublish_ref_station: true\nremove_pos_offset: true\n"
         "pose_only: true\n",
         {},
         {"--use_original_timestamps", "--publish_imu", "--publish_navsatfix", "--navsatfix_frame",
          "antenna", "--publish_ref_station", "--remove_pos_offset", "--pose_only"},
         "   navsatfix_frame: antenna (parameter)\n"},
        {"a flag wins over the file",
         "topic_prefix: /file\nodom_only: true\npath_max_length: 3\n",
         {"--topic_prefix", "/flag", "--path_max_length", "5"},
         {"--topic_prefix", "/flag", "--odom_only", "--path_max_length", "5"},
         "   topic_prefix: /flag\n"},
        {"values at their defaults and live-only options change nothing",
         "enable_odom: false\nleap_seconds: 18\nip: 10.1.2.3\nport: 7000\n"
         "publish_diagnostics: true\nrecord_raw: x.raw\n",
         {},
         {},
         "   ip: 10.1.2.3 (no effect offline)\n   port: 7000 (no effect offline)\n"
         "   publish_diagnostics (no effect offline)\n   record_raw: x.raw (no effect offline)\n"},
        // At its defaults: the converter's own use_gnss_time is all the echo shows.
        {"the package's file",
         "",
         {},
         {},
         "Options set: \n   use_gnss_time: enabled, leap_seconds: 18\n\n"},
    };
    // Numbers the cases so that each writes its own files, 1.yaml, 1-file.bag, 1-flags.bag and so
    // on.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = folder + "/" + std::to_string(++index);
        // An empty yaml means the package's own config/orvex.yaml, a path relative to the test's
        // working directory.
        std::string params = "config/orvex.yaml";
        if (!c.yaml.empty()) {
            params = prefix + ".yaml";
            std::ofstream(params) << c.yaml;
        }
        std::vector<std::string> file_args = {"-o", prefix + "-file.bag", "--params", params};
        file_args.insert(file_args.end(), c.with_file.begin(), c.with_file.end());
        file_args.push_back(input);
        std::vector<std::string> flag_args = {"-o", prefix + "-flags.bag"};
        flag_args.insert(flag_args.end(), c.flags.begin(), c.flags.end());
        flag_args.push_back(input);

        const ToolRun with_file = raw2bag(file_args);
        const ToolRun with_flags = raw2bag(flag_args);
        ASSERT_EQ(with_file.status, 0) << with_file.output;
        ASSERT_EQ(with_flags.status, 0) << with_flags.output;
        EXPECT_NE(with_file.output.find(c.echo), std::string::npos) << with_file.output;
        // The run with the file must print no warning and no refusal.
        EXPECT_EQ(with_file.output.find("[WARN]"), std::string::npos) << with_file.output;
        EXPECT_EQ(with_file.output.find("Bad value"), std::string::npos) << with_file.output;
        const std::string file_bag = read_text(prefix + "-file.bag");
        EXPECT_FALSE(file_bag.empty());
        // Byte-for-byte equality means the values from the file reached the conversion exactly as
        // the flags did.
        EXPECT_TRUE(file_bag == read_text(prefix + "-flags.bag"));
    }
}

// Each value of a parameter file is typed as roslaunch types it, with rosparam's YAML reader
// (Debian's Python modules) as the oracle: one scalar per name, every YAML 1.1 form a user may
// write.
TEST(Options, ParameterFileValuesAreTypedAsRosparamTypesThem) {
    // Each scalar becomes the key k<i> of one YAML file. "- 1" is written as a block list under
    // its key, since it cannot follow the colon on the same line.
    const std::vector<std::string> scalars = {"yes",
                                              "No",
                                              "on",
                                              "OFF",
                                              "true",
                                              "False",
                                              "y",
                                              "0x1F",
                                              "017",
                                              "0b101",
                                              "1_000",
                                              "-42",
                                              "+7",
                                              "190:20:30",
                                              "2147483648",
                                              "-2147483648",
                                              "-2147483649",
                                              "1.5",
                                              "1.",
                                              ".5",
                                              "-1.5e+3",
                                              "1e3",
                                              ".inf",
                                              "-.Inf",
                                              ".NaN",
                                              "1:30.5",
                                              "'quoted 5'",
                                              "\"6001\"",
                                              "~",
                                              "null",
                                              "",
                                              "[1, 2]",
                                              "{a: 1}",
                                              "2024-01-02",
                                              "deg(180)",
                                              "rad(1.5)",
                                              "!!str 12",
                                              "007",
                                              "08",
                                              "text",
                                              "/orvex/solution",
                                              "1.2.3",
                                              "!!int 12",
                                              "'true'",
                                              "0o17",
                                              "- 1"};
    const std::string folder = new_folder("types");
    const std::string path = folder + "/types.yaml";
    {
        std::ofstream file(path);
        for (std::size_t i = 0; i < scalars.size(); ++i) {
            if (scalars[i] == "- 1") {
                file << "k" << i << ":\n  - 1\n";
            } else {
                file << "k" << i << ": " << scalars[i] << "\n";
            }
        }
    }
    // "name type value" per parameter, as roslaunch loads the file.
    const std::string oracle =
        "import sys, yaml, rosparam\n"
        "for k, v in yaml.safe_load(open(sys.argv[1])).items():\n"
        "    t = type(v).__name__\n"
        "    print(k, t, ('%.17g' % v) if t == 'float' else v if t in ('int', 'bool', 'str') "
        "else '-')\n";
    // The script loads the file with yaml.safe_load and prints, per key, the Python type name and
    // the value. Floats are printed with 17 significant digits, which parse back to the same
    // double. Values of other types print as "-".
    ChildProcess python({"/usr/bin/python3", "-c", oracle, path}, log_path("rosparam-types"));
    ASSERT_EQ(python.wait(60s), 0) << python.output();

    // The converter's own reader on the same file, compared key by key with the Python output.
    const PrivateParameters parameters = read_params_file(path);
    std::istringstream lines(python.output());
    std::string line;
    std::size_t compared = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name;
        std::string type;
        words >> name >> type;
        std::string value;
        std::getline(words >> std::ws, value);
        // The key "k12" maps back to scalars[12].
        const std::string scalar = scalars.at(std::stoul(name.substr(1)));
        SCOPED_TRACE(scalar + " -> " + type + " " + value);
        ASSERT_EQ(parameters.count(name), 1U);
        const ParameterValue& typed = parameters.at(name);
        if (type == "bool") {
            ASSERT_TRUE(std::holds_alternative<bool>(typed));
            // Python prints booleans as True or False.
            EXPECT_EQ(std::get<bool>(typed), value == "True");
        } else if (type == "int") {
            const long long whole = std::stoll(value);
            // Python integers have no bound. 2147483648 and -2147483649 lie outside int32 and must
            // come back as the "beyond 32 bits" value, while -2147483648 still fits.
            if (whole < INT32_MIN || whole > INT32_MAX) {
                // XML-RPC has no such integer: roslaunch cannot hand it to the node.
                EXPECT_EQ(typed, ParameterValue(OtherParameterValue{"an integer beyond 32 bits"}));
            } else {
                ASSERT_TRUE(std::holds_alternative<int>(typed));
                EXPECT_EQ(std::get<int>(typed), whole);
            }
        } else if (type == "float") {
            ASSERT_TRUE(std::holds_alternative<double>(typed));
            const double expected = std::strtod(value.c_str(), nullptr);
            // NaN never equals itself, so .NaN is accepted when both sides are NaN.
            EXPECT_TRUE(std::get<double>(typed) == expected ||
                        (std::isnan(expected) && std::isnan(std::get<double>(typed))))
                << std::get<double>(typed);
        } else if (type == "str") {
            ASSERT_TRUE(std::holds_alternative<std::string>(typed));
            EXPECT_EQ(std::get<std::string>(typed), value);
        } else {
            // Lists, maps and nulls get fixed descriptions, and any other Python type the generic
            // one.
            const std::map<std::string, std::string> descriptions = {
                {"list", "a list"}, {"dict", "a dictionary"}, {"NoneType", "no value"}};
            const auto known = descriptions.find(type);
            EXPECT_EQ(typed, ParameterValue(OtherParameterValue{known != descriptions.end()
                                                                    ? known->second
                                                                    : "a value of another type"}));
        }
        ++compared;
    }
    // Every scalar was compared, and the reader holds no key beyond them.
    EXPECT_EQ(compared, scalars.size());
    EXPECT_EQ(parameters.size(), scalars.size());
}

// Run where configs/ORVEX.conf is missing, the converter says where it looked, after the node's
// own line, and converts with the defaults.
TEST(Options, AMissingDefaultConfigurationFileSaysWhereItLooked) {
    const std::string folder = new_folder("no-config");
    write_file(folder + "/in.ubx", solutions(0, 3));
    const std::string node_line =
        "   \tFile cannot be opened: configs/ORVEX.conf. Apply standard parameters.\n";
    struct Case {
        std::string working_directory;
        bool missing;
    };
    // The first case runs in the new folder, which has no configs/ORVEX.conf. The second runs in
    // the test's own working directory, where the file is expected to exist.
    const std::vector<Case> cases = {{folder, true}, {fs::current_path().string(), false}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.working_directory);
        const std::string bag = folder + "/" + std::to_string(++index) + ".bag";
        ChildProcess process({"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", c.working_directory,
                              ORVEX_RAW2BAG_PATH, "-o", bag, folder + "/in.ubx"},
                             log_path("raw2bag-cwd"));
        ASSERT_EQ(process.wait(300s), 0) << process.output();
        // canonical resolves links and dots, matching the absolute folder the converter prints.
        const std::string looked_for = "   \tLooked for " +
                                       fs::canonical(c.working_directory).string() +
                                       "/configs/ORVEX.conf: the defaults apply (customer_code 0); "
                                       "--config FILE reads another file\n";
        EXPECT_EQ(process.output().find(node_line + looked_for) != std::string::npos, c.missing)
            << process.output();
        EXPECT_EQ(process.output().find("Looked for") != std::string::npos, c.missing);
        EXPECT_NE(process.output().find("   customer_code: 0\n"), std::string::npos);
    }
}

TEST(Bags, TimeQueriesFindEveryMessageWhateverTheOrderOfTheStamps) {
    // Stamps out of time order: a short solution frame of week 0 (stamped 1980) amid the
    // others, a time of week that starts again near the week's start, and two inputs given in
    // the reverse order of their times. One chunk holds them all.
    const std::string folder = new_folder("order");
    // later.ubx holds solutions 10 to 14, a week-0 frame, solutions 16 to 19, and then solution 20
    // with its time of week reset to 3 s and no extension.
    Bytes later = solutions(10, 5);
    SolutionRecord old = record(15);
    old.week = 0;
    old.tow = 100.0;
    const Bytes old_frame = encode_solution_frame(old);
    later.insert(later.end(), old_frame.begin(), old_frame.end());
    const Bytes middle = solutions(16, 4);
    later.insert(later.end(), middle.begin(), middle.end());
    SolutionRecord reset = record(20);
    reset.tow = 3.0;
    const Bytes reset_frame = encode_solution_frame(reset, nullptr);
    later.insert(later.end(), reset_frame.begin(), reset_frame.end());
    write_file(folder + "/later.ubx", later);
    write_file(folder + "/earlier.ubx", solutions(0, 10));
    const std::string bag = folder + "/out.bag";
    // later.ubx is given first, so the input order is the reverse of the stamps' order.
    const ToolRun run =
        raw2bag({"-o", bag, "--enable_odom", folder + "/later.ubx", folder + "/earlier.ubx"});
    ASSERT_EQ(run.status, 0) << run.output;

    // The Python reader: every message for every range ending or starting at each stamp, and
    // the bag's start and end times.
    ChildProcess python({"/usr/bin/python3", ORVEX_BAG_CHECK_PATH, "ranges", bag},
                        log_path("python-ranges"));
    EXPECT_EQ(python.wait(120s), 0) << python.output();

    // librosbag's View over the same ranges.
    rosbag::Bag reader(bag, rosbag::bagmode::Read);
    std::vector<ros::Time> times;
    for (const rosbag::MessageInstance& m : rosbag::View(reader)) {
        times.push_back(m.getTime());
    }
    // 21 solutions in all, each with at least the 17 standard topics, and --enable_odom adds more.
    // The count must therefore exceed 357.
    ASSERT_GT(times.size(), 21U * 17U);
    std::vector<ros::Time> stamps = times;
    std::sort(stamps.begin(), stamps.end());
    // The distinct stamps, sorted, are the range ends tried below.
    stamps.erase(std::unique(stamps.begin(), stamps.end()), stamps.end());
    // Counts by brute force the times inside an inclusive range, the reference for each View.
    const auto count_in = [&times](const ros::Time& start, const ros::Time& end) {
        return static_cast<std::size_t>(
            std::count_if(times.begin(), times.end(),
                          [&](const ros::Time& t) { return start <= t && t <= end; }));
    };
    for (const ros::Time& t : stamps) {
        // For every stamp, three ranges: everything up to it, everything from it, and the stamp
        // alone.
        for (const auto& [start, end] :
             {std::pair{ros::TIME_MIN, t}, std::pair{t, ros::TIME_MAX}, std::pair{t, t}}) {
            rosbag::View view(reader, start, end);
            EXPECT_EQ(view.size(), count_in(start, end)) << start << " to " << end;
        }
    }
    // The bag's begin and end times must be its earliest and latest stamps, not those of the first
    // and last message written.
    EXPECT_EQ(rosbag::View(reader).getBeginTime(), stamps.front());
    EXPECT_EQ(rosbag::View(reader).getEndTime(), stamps.back());

    // rosbag filter with a time expression keeps every message up to the middle stamp.
    const ros::Time middle_stamp = stamps[stamps.size() / 2];
    // rosbag filter keeps messages whose time is at most the middle stamp. Their count must equal
    // the brute-force count for the same range.
    const std::string filtered = folder + "/filtered.bag";
    ChildProcess filter({"rosbag", "filter", bag, filtered,
                         "t.to_nsec() <= " + std::to_string(middle_stamp.toNSec())},
                        log_path("rosbag-filter"));
    ASSERT_EQ(filter.wait(120s), 0) << filter.output();
    std::size_t kept = 0;
    for (const auto& [topic, count] : python_counts(filtered)) {
        kept += count;
    }
    EXPECT_EQ(kept, count_in(ros::TIME_MIN, middle_stamp));
}

// The parts of a split output in a folder, in order: STEM_0.bag, STEM_1.bag, ... (or with
// another extension).
std::vector<std::string> parts_of(const std::string& folder, const std::string& stem,
                                  const std::string& extension = ".bag") {
    // Counts up from index 0 and stops at the first missing part, so a gap hides every later part.
    // With STEM_0 and STEM_1 present and STEM_2 missing, it gives two paths.
    std::vector<std::string> parts;
    const auto part = [&](std::size_t index) {
        std::string path = folder;
        path.append("/").append(stem).append("_").append(std::to_string(index)).append(extension);
        return path;
    };
    while (fs::exists(part(parts.size()))) {
        parts.push_back(part(parts.size()));
    }
    return parts;
}

TEST(Split, PartsByTimeHoldTheWholeBagsMessagesEachWithTheirOwnPath) {
    const std::string folder = new_folder("split-time");
    const std::string input = folder + "/in.ubx";
    // 400 solutions 0.05 s apart span 19.95 s.
    write_file(input, solutions(0, 400));  // 20 s
    const std::vector<std::string> options = {"--enable_pose", "--publish_path", "--publish_to_tf",
                                              input};
    std::vector<std::string> args = {"-o", folder + "/whole.bag"};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_EQ(raw2bag(args).status, 0);
    args = {"-o", folder + "/part.bag", "--split_duration", "5"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = raw2bag(args);
    ASSERT_EQ(run.status, 0) << run.output;

    const std::vector<std::string> parts = parts_of(folder, "part");
    // Splitting every 5 s over about 20 s of stamps gives 4 or 5 parts, depending on where the
    // splits fall.
    EXPECT_GE(parts.size(), 4U);
    EXPECT_LE(parts.size(), 5U);
    // Plus 2 for the input and whole.bag: nothing else is left in the folder.
    EXPECT_EQ(folder_names(folder).size(), parts.size() + 2);
    for (const std::string& part : parts) {
        EXPECT_NE(run.output.find("   bag: " + part + ", " + std::to_string(fs::file_size(part)) +
                                  " bytes\n"),
                  std::string::npos)
            << run.output;
    }
    // Every message of the whole bag in one part, in order; each part's /path its own poses.
    std::vector<std::string> check = {"/usr/bin/python3",    ORVEX_BAG_CHECK_PATH, "parts",
                                      folder + "/whole.bag", "--max-span",         "5"};
    check.insert(check.end(), parts.begin(), parts.end());
    ChildProcess python(check, log_path("python-parts"));
    EXPECT_EQ(python.wait(120s), 0) << python.output();

    // Again with fewer, longer parts: they replace the first ones, and the summary names the
    // first part left from the earlier run.
    args = {"--force", "-o", folder + "/part.bag", "--split_duration", "12"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun again = raw2bag(args);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("   bag: " + folder + "/part_1.bag"), std::string::npos);
    EXPECT_EQ(again.output.find("   bag: " + folder + "/part_2.bag"), std::string::npos);
    EXPECT_NE(again.output.find("[WARN] " + folder +
                                "/part_2.bag is not from this run: an earlier split left it (and "
                                "maybe more after it)\n"),
              std::string::npos)
        << again.output;
}

TEST(Split, PartsBySizeAreCommittedAllOrNone) {
    const std::string folder = new_folder("split-size");
    const std::string input = folder + "/in.ubx";
    const Bytes raw = solutions(0, 3000);
    write_file(input, raw);
    const ToolRun run = raw2bag({"-o", folder + "/whole.bag", input});
    ASSERT_EQ(run.status, 0) << run.output;
    // A part ends before the solution that would take what it holds on the disk, and in memory
    // with the index that ends it, to 1 MiB. Uncompressed, that is exact: a part stays within
    // 1 MiB and one solution's messages, and holds nearly that much. Compressed, the open chunk
    // counts at the ratio the chunks before it compressed to: a part stays within 1 MiB and
    // one chunk (768 KiB in a bag, 2 MiB in MCAP), and holds more than half of it; only the
    // first part, before any chunk was compressed, counts its open chunk at full size.
    struct Case {
        std::string name;
        std::vector<std::string> args;
        bool compressed;
    };
    const std::vector<Case> cases = {
        {"part.bag", {}, false},
        {"lz4.bag", {"--compression", "lz4"}, true},
        {"plain.mcap", {"--compression", "none"}, false},
        {"zstd.mcap", {}, true},
        {"lz4.mcap", {"--compression", "lz4", "--publish_path"}, true},
    };
    // kLimit is the 1 MiB asked for with --split_size 1. kOneSolution is the 16 KiB margin allowed
    // for one solution's messages.
    constexpr std::uintmax_t kLimit = 1U << 20;
    constexpr std::uintmax_t kOneSolution = 16U << 10;
    const auto one_chunk = [](const std::string& extension) -> std::uintmax_t {
        return extension == ".bag" ? 768U << 10 : 2U << 20;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-o", folder + "/" + c.name, "--split_size", "1", input};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun split = raw2bag(args);
        ASSERT_EQ(split.status, 0) << split.output;
        // "lz4.mcap" gives the stem "lz4" and the extension ".mcap".
        const std::string stem = c.name.substr(0, c.name.find('.'));
        const std::string extension = c.name.substr(c.name.find('.'));
        const std::vector<std::string> parts = parts_of(folder, stem, extension);
        // 3000 solutions uncompressed must fill at least 5 parts of 1 MiB; compressed, at least 2.
        ASSERT_GE(parts.size(), c.compressed ? 2U : 5U);
        for (const std::string& part : parts) {
            SCOPED_TRACE(part);
            // An uncompressed part may hold at most 1048576 + 16384 = 1064960 bytes. A compressed
            // bag part may hold at most 1048576 + 786432 = 1835008 bytes, and an MCAP part 1 MiB +
            // 2 MiB.
            EXPECT_LE(fs::file_size(part),
                      kLimit + (c.compressed ? one_chunk(extension) : kOneSolution));
            // The last part holds only the remainder, and the first compressed part may end early,
            // so only the parts between them have a lower bound.
            if (part != parts.back() && !(c.compressed && part == parts.front())) {
                EXPECT_GE(fs::file_size(part), c.compressed ? kLimit / 2 : kLimit - kOneSolution);
            }
        }
        // Only bags are counted per topic, with the Python reader, part by part. The sums must
        // equal the whole bag.
        if (extension == ".bag") {
            std::map<std::string, std::size_t> joined;
            for (const std::string& part : parts) {
                for (const auto& [topic, count] : python_counts(part)) {
                    joined[topic] += count;
                }
            }
            EXPECT_EQ(joined, view_counts(folder + "/whole.bag"));
        }
    }

    // A part's name taken while the conversion runs: no part and no table appear.
    const std::string taken = new_folder("split-taken");
    PipedConversion conversion(
        {"-o", taken + "/p.bag", "--split_size", "1", "--csv", taken + "/p.csv", "-"});
    ASSERT_TRUE(conversion.started());
    ASSERT_TRUE(conversion.feed(raw));
    // Waits until at least four names exist, so that the run is past its first part before p_1.bag
    // is taken.
    ASSERT_TRUE(wait_for([&] { return folder_names(taken).size() >= 4; }, 60s));
    write_file(taken + "/p_1.bag", Bytes{'t', 'h', 'e', 'i', 'r', 's'});
    conversion.close_input();
    const ToolRun refused = conversion.wait();
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(
        refused.output.find("[ERROR] " + taken + "/p_1.bag exists; add --force to replace it\n"),
        std::string::npos)
        << refused.output;
    // Only the other file remains: no part, no table and no temporary file.
    EXPECT_EQ(folder_names(taken), std::vector<std::string>{"p_1.bag"});
    EXPECT_EQ(read_text(taken + "/p_1.bag"), "theirs");
}

}  // namespace
}  // namespace orvex::test
