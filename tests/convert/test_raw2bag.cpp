// orvex_raw2bag as a user runs it: its bags read back by librosbag's View, the Python rosbag
// module and rosbag check; its table read back bit-exact; bad input, existing and unwritable
// outputs, a full file system and Ctrl-C, with nothing left under the output's name unless the
// conversion completed.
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
#include <sstream>
#include <string>
#include <vector>

#include "solution/gnss_time.h"
#include "support/harness.h"
#include "tools/capture_frames.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

constexpr int kLeapSeconds = 18;

int g_folder_index = 0;

// A fresh, empty folder for one case.
std::string new_folder(const std::string& name) {
    std::string folder = temp_dir() + "/" + name + "-" + std::to_string(++g_folder_index);
    fs::create_directories(folder);
    return folder;
}

std::vector<std::string> folder_names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void write_file(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ToolRun {
    int status = -1;
    std::string output;  // standard output and error together
};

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
    SolutionRecord r = make_distinct_record();
    r.id = static_cast<std::uint8_t>(n);
    r.week = 2390;
    r.tow = 345600.0 + 0.05 * n;
    r.pos = {0.1 * n, -0.2 * n, 0.01 * n};
    r.pos_llh = {48.0 + 1e-7 * n, 11.0 + 3e-7 * n, 500.0 + 0.001 * n};
    r.att_euler = {90.0 + 0.3 * n, 1.5, -0.5};
    r.num_sats = static_cast<std::uint8_t>(5 + n % 10);
    return r;
}

SolutionExtension extension() {
    SolutionExtension ext;
    StationEntry station;
    station.position_flag = 1;
    station.position = {48.1, 11.2, 530.25};
    ext.stations.push_back(station);
    SensorEntry sensor;
    sensor.content_mask = 1U << 7;
    sensor.rate_block = {1.5, -2.25, 3.0, 0.0, 0.0, 0.0};
    ext.sensors.push_back(sensor);
    return ext;
}

Bytes solutions(int first, int count, bool with_extension = true) {
    Bytes bytes;
    const SolutionExtension ext = extension();
    for (int n = first; n < first + count; ++n) {
        const Bytes frame = encode_solution_frame(record(n), with_extension ? &ext : nullptr);
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

ros::Time utc_stamp(const SolutionRecord& r) {
    const auto utc = utc_from_gnss(r.week, r.tow, kLeapSeconds);
    return {static_cast<std::uint32_t>(utc->sec), utc->nsec};
}

// Messages per topic as librosbag's View reads them.
std::map<std::string, std::size_t> view_counts(const std::string& path) {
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
    ChildProcess check({"rosbag", "check", path}, log_path("rosbag-check"));
    EXPECT_EQ(check.wait(120s), 0) << check.output();
    EXPECT_NE(check.output().find("does not need any migrations"), std::string::npos)
        << check.output();
    return counts;
}

// Every reader sees the same topics and counts as the converter's summary.
void expect_readers_agree(const std::string& bag, const ToolRun& run) {
    const std::map<std::string, std::size_t> view = view_counts(bag);
    EXPECT_EQ(python_counts(bag), view);
    for (const auto& [topic, count] : view) {
        std::ostringstream line;
        line << topic;
        const std::string text = run.output;
        const std::size_t at = text.find("      " + topic + " ");
        ASSERT_NE(at, std::string::npos) << topic << "\n" << text;
        std::istringstream rest(text.substr(at + 6 + topic.size()));
        std::size_t summary_count = 0;
        rest >> summary_count;
        EXPECT_EQ(summary_count, count) << topic;
    }
}

const std::vector<std::string> kStandardSuffixes = {
    "/id",       "/week",           "/tow",        "/att_euler",        "/att_state", "/rtk_state",
    "/num_sats", "/imu_calibrated", "/pos",        "/pos_llh",          "/pos_xyz",   "/vel",
    "/acc",      "/pos_stddev",     "/vel_stddev", "/att_euler_stddev", "/accuracy"};

TEST(Bags, EveryReaderAcceptsThemWhateverTheOptionsAndCompression) {
    constexpr int kCount = 3000;  // several chunks
    const std::string folder = new_folder("bags");
    const std::string input = folder + "/drive.ubx";
    write_file(input, solutions(0, kCount));

    struct Case {
        std::string name;
        std::vector<std::string> options;
        std::vector<std::string> topics;  // besides the standard ones when `standard`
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
    for (const std::string compression : {"none", "bz2", "lz4"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + ", compression " + compression);
            std::string bag = folder;
            bag.append("/").append(compression).append("-");
            bag.append(std::to_string(&c - cases.data())).append(".bag");
            std::vector<std::string> args = {"--compression", compression, "-o", bag, input};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const ToolRun run = raw2bag(args);
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_NE(run.output.find("solutions: 3000 written, 0 refused"), std::string::npos)
                << run.output;
            expect_readers_agree(bag, run);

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

            rosbag::Bag reader(bag, rosbag::bagmode::Read);
            rosbag::View view(reader);
            int n = 0;
            for (const rosbag::MessageInstance& m : view) {
                if (m.getTopic() == p + "/tow") {
                    // Header and bag time: the solution's UTC; time_ref its time of week.
                    const auto tow = m.instantiate<sensor_msgs::TimeReference>();
                    ASSERT_TRUE(tow);
                    EXPECT_EQ(tow->header.stamp, utc_stamp(record(n)));
                    EXPECT_EQ(m.getTime(), utc_stamp(record(n)));
                    EXPECT_EQ(tow->time_ref.toSec(), ros::Time().fromSec(record(n).tow).toSec());
                    EXPECT_EQ(tow->header.seq, static_cast<std::uint32_t>(n));
                    ++n;
                }
                if (m.getTopic() == p + "/odom") {
                    EXPECT_TRUE(m.instantiate<nav_msgs::Odometry>());
                }
            }
            EXPECT_EQ(n, c.standard ? kCount : 0);
        }
    }
}

TEST(Bags, OriginalTimestampsStampTheTimeOfWeek) {
    const std::string folder = new_folder("tow");
    const std::string input = folder + "/drive.ubx";
    write_file(input, solutions(0, 10));
    const std::string bag = folder + "/tow.bag";
    const ToolRun run = raw2bag({"-o", bag, "--use_original_timestamps", input});
    ASSERT_EQ(run.status, 0) << run.output;
    rosbag::Bag reader(bag, rosbag::bagmode::Read);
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
    SolutionRecord odd = record(20);
    odd.pos = {SolutionRecord::kNaN, std::numeric_limits<double>::infinity(), -0.0};
    odd.vel = {1e-300, -1.7976931348623157e308, 0.1 + 0.2};
    const SolutionExtension ext = extension();
    const Bytes frame = encode_solution_frame(odd, &ext);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    write_file(input, bytes);
    const std::string csv = folder + "/drive.csv";
    const ToolRun run = raw2bag({"--csv", csv, "--enable_odom", "--publish_ref_station", input});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"drive.csv", "drive.ubx"}));

    std::istringstream lines(read_text(csv));
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    const std::vector<std::string> header = fields_of(line);
    std::map<std::string, std::size_t> column;
    for (std::size_t i = 0; i < header.size(); ++i) {
        column[header[i]] = i;
    }
    const auto number = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
    // Equal bits: the sign of zero counts, every NaN is alike.
    const auto same_bits = [](double a, double b) {
        std::uint64_t bits_a = 0;
        std::uint64_t bits_b = 0;
        std::memcpy(&bits_a, &a, sizeof a);
        std::memcpy(&bits_b, &b, sizeof b);
        return (std::isnan(a) && std::isnan(b)) || bits_a == bits_b;
    };
    int n = 0;
    while (std::getline(lines, line)) {
        SCOPED_TRACE("row " + std::to_string(n));
        const std::vector<std::string> f = fields_of(line);
        ASSERT_EQ(f.size(), header.size());
        const SolutionRecord r = n == 20 ? odd : record(n);
        const auto utc = utc_from_gnss(r.week, r.tow, kLeapSeconds);
        EXPECT_EQ(f[column.at("week")], std::to_string(r.week));
        EXPECT_TRUE(same_bits(number(f[column.at("tow_s")]), r.tow));
        EXPECT_EQ(f[column.at("utc_unix_s")].substr(0, f[column.at("utc_unix_s")].find('.')),
                  std::to_string(utc->sec));
        EXPECT_EQ(f[column.at("id")], std::to_string(r.id));
        EXPECT_EQ(f[column.at("num_sats")], std::to_string(r.num_sats));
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
    const Bytes captures = sim::read_file(kCaptureDir + "pygpsdata-NAV.log");
    const std::vector<Bytes> capture_frames = sim::cut_ubx_frames(captures);
    ASSERT_FALSE(capture_frames.empty());

    // Noise without a sync byte and a captured frame before every solution; every fifth
    // solution with a wrong checksum.
    Bytes mixed;
    int mixed_bad = 0;
    for (int n = 0; n < 60; ++n) {
        mixed.insert(mixed.end(), 25, static_cast<std::uint8_t>(0x30 + n % 40));
        const Bytes& other = capture_frames[static_cast<std::size_t>(n) % capture_frames.size()];
        mixed.insert(mixed.end(), other.begin(), other.end());
        Bytes frame = encode_solution_frame(record(n));
        if (n % 5 == 4) {
            frame.back() ^= 0xFF;
            ++mixed_bad;
        }
        mixed.insert(mixed.end(), frame.begin(), frame.end());
    }
    Bytes truncated = solutions(0, 5);
    const Bytes last = encode_solution_frame(record(5));
    truncated.insert(truncated.end(), last.begin(), last.begin() + 100);
    Bytes refused;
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
            expected = {"in.ubx", "out.bag", "out.csv"};
            expect_readers_agree(folder + "/out.bag", run);
        }
        EXPECT_EQ(folder_names(folder), expected);
    }
}

TEST(Outputs, AnExistingOutputIsReplacedOnlyWithForce) {
    const std::string folder = new_folder("exists");
    const std::string input = folder + "/in.ubx";
    write_file(input, solutions(0, 4));
    const std::string bag = folder + "/out.bag";
    write_file(bag, Bytes{'o', 'l', 'd'});

    ToolRun run = raw2bag({"-o", bag, input});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("[ERROR] " + bag + " exists; add --force to replace it"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(read_text(bag), "old");
    EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"in.ubx", "out.bag"}));

    run = raw2bag({"-o", bag, "--force", input});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(view_counts(bag).at("/orvex/solution/tow"), 4U);
}

// A tmpfs mounted for one case, unmounted at the end; empty when mounting is not allowed.
class Mount {
public:
    Mount(const std::string& folder, const std::string& options) : folder_(folder) {
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~Mount() {
        if (mounted_) {
            ::umount(folder_.c_str());
        }
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST(Outputs, UnwritableFoldersAndAFullDiskLeaveNothing) {
    const std::string folder = new_folder("unwritable");
    const std::string input = folder + "/in.ubx";
    write_file(input, solutions(0, 400));

    // A folder that does not exist.
    ToolRun run = raw2bag({"-o", folder + "/missing/out.bag", input});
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
    if (::geteuid() == 0) {
        ro_mount.emplace(read_only, "size=64k");
        if (ro_mount->mounted()) {
            ::mount("tmpfs", read_only.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k");
        }
    } else {
        fs::permissions(read_only, fs::perms::owner_read | fs::perms::owner_exec);
    }
    if (::geteuid() != 0 || ro_mount->mounted()) {
        run = raw2bag({"-o", read_only + "/out.bag", "--csv", read_only + "/out.csv", input});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("[ERROR] cannot write " + read_only + "/out.bag: "),
                  std::string::npos)
            << run.output;
        EXPECT_TRUE(folder_names(read_only).empty());
    } else {
        std::cout << "[ SKIPPED  ] read-only folder: tmpfs cannot be mounted here\n";
    }

    // A file system that fills up during the conversion.
    const std::string small = folder + "/small";
    fs::create_directories(small);
    Mount full(small, "size=64k");
    if (!full.mounted()) {
        GTEST_SKIP() << "a small tmpfs cannot be mounted here";
    }
    for (const std::string output : {"-o", "--csv"}) {
        SCOPED_TRACE(output);
        run = raw2bag({output, small + "/out", input});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(
            run.output.find("[ERROR] cannot write " + small + "/out: No space left on device"),
            std::string::npos)
            << run.output;
        EXPECT_TRUE(folder_names(small).empty());
    }
}

TEST(Outputs, CtrlCMidConversionLeavesNothing) {
    const std::string folder = new_folder("interrupt");
    const std::string bag = folder + "/out.bag";
    int to_child[2];
    ASSERT_EQ(::pipe(to_child), 0);
    const std::string log = log_path("interrupt");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(to_child[0], STDIN_FILENO);
        ::close(to_child[0]);
        ::close(to_child[1]);
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execl(ORVEX_RAW2BAG_PATH, ORVEX_RAW2BAG_PATH, "-o", bag.c_str(), "-", nullptr);
        ::_exit(127);
    }
    ::close(to_child[0]);
    // Solutions go in, the input stays open: the conversion is under way.
    const Bytes first = solutions(0, 200);
    ASSERT_EQ(::write(to_child[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
    ASSERT_TRUE(wait_for([&] { return folder_names(folder).size() == 1; }, 60s));
    EXPECT_NE(folder_names(folder).front().find(".out.bag.tmp-"), std::string::npos);

    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(to_child[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(read_text(log).find("[ERROR] interrupted: nothing written"), std::string::npos)
        << read_text(log);
    EXPECT_TRUE(folder_names(folder).empty());
}

TEST(Options, TheNodesWordsAndRefusals) {
    const std::string folder = new_folder("options");
    const std::string input = folder + "/in.ubx";
    write_file(input, solutions(0, 3));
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
    };
    for (const Case& c : cases) {
        const ToolRun run = raw2bag(c.args);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.text), std::string::npos) << run.output;
        // --quiet keeps the refusals and the summary, not the echo.
        const bool quiet = std::find(c.args.begin(), c.args.end(), "--quiet") != c.args.end();
        EXPECT_EQ(run.output.find("Options set") != std::string::npos, !quiet && c.status == 0)
            << run.output;
    }

    // A customer specific frame definition leaves odometry and pose off, as in the node.
    const std::string config = folder + "/custom.conf";
    std::ofstream(config) << "customer_code = 7 # specific\n";
    const std::string bag = folder + "/custom.bag";
    const ToolRun run = raw2bag({"-o", bag, "--config", config, "--enable_odom", input});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("--> topics not available: /odom, /ang_rate, /pose"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(view_counts(bag).count("/orvex/solution/odom"), 0U);
}

}  // namespace
}  // namespace orvex::test
