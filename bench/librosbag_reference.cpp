// The usual way to write a bag, the reference for the converter's CPU time: librosbag's
// rosbag::Bag::write of prebuilt messages of the types and on the topics that the converter
// writes for default options (the 17 standard topics, in the node's order), one set per
// solution. Per solution only the stamps change: the solutions' UTC at the rate's grid, as the
// converter stamps them. Nothing is read or decoded.
//
//   orvex_bench_librosbag_write --solutions <n> --output <file.bag> [--rate <hz>]
//       [--topic_prefix <p>]
//
// Prints "messages M, bytes B" when done.

#include <geometry_msgs/PointStamped.h>
#include <geometry_msgs/Vector3Stamped.h>
#include <rosbag/bag.h>
#include <sensor_msgs/TimeReference.h>
#include <std_msgs/Bool.h>
#include <std_msgs/UInt16.h>
#include <std_msgs/UInt8.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

// Each run is set by these options. A count of 0 solutions marks that none was given, and
// parse_options rejects it. The rate defaults to 200 Hz.
struct Options {
    std::uint64_t solutions = 0;
    std::string output;
    int rate_hz = 200;
    std::string topic_prefix = "/orvex/solution";
};

// Bad usage exits with status 2, which keeps it apart from status 1, the one main returns when
// writing the bag fails.
[[noreturn]] void usage_error(const std::string& reason) {
    std::fprintf(stderr, "orvex_bench_librosbag_write: %s\n", reason.c_str());
    std::exit(2);
}

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each call consumes the next argument as the option's value and moves i past it, so the
        // loop never reads that value as an option. A flag at the end with nothing after it exits
        // through usage_error.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage_error(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--solutions") {
            // std::stoull and std::stoi throw on text that is not a number. parse_options runs
            // before main's try block, so main's catch does not see these exceptions.
            o.solutions = std::stoull(value());
        } else if (arg == "--output") {
            o.output = value();
        } else if (arg == "--rate") {
            o.rate_hz = std::stoi(value());
        } else if (arg == "--topic_prefix") {
            o.topic_prefix = value();
        } else {
            usage_error("unknown option " + arg);
        }
    }
    // The check runs after the loop, so options may come in any order, and a later repeat of an
    // option overrides the earlier one.
    if (o.solutions == 0 || o.output.empty() || o.rate_hz <= 0) {
        usage_error("give --solutions <n> and --output <file.bag>");
    }
    return o;
}

// The GPS epoch in UTC seconds since 1970, less 18 leap seconds, and the first solution's
// week 2390, time of week 0.
constexpr std::int64_t kFirstUtcSeconds = 315'964'800 + 2390LL * 604'800 - 18;

// Only the frame and fixed coordinates are set here. Stamps are filled per solution in main's
// loop.
void fill(geometry_msgs::PointStamped& m, const char* frame) {
    m.header.frame_id = frame;
    m.point.x = 48.137154;
    m.point.y = 11.576124;
    m.point.z = 519.0;
}

void fill(geometry_msgs::Vector3Stamped& m, const char* frame) {
    m.header.frame_id = frame;
    m.vector.x = 4.99;
    m.vector.y = 0.25;
    m.vector.z = 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse_options(argc, argv);
    // The topic names are built once, before the loop, and every solution reuses them.
    const std::string& p = o.topic_prefix;
    const std::string t_id = p + "/id";
    const std::string t_week = p + "/week";
    const std::string t_tow = p + "/tow";
    const std::string t_att_euler = p + "/att_euler";
    const std::string t_att_state = p + "/att_state";
    const std::string t_rtk_state = p + "/rtk_state";
    const std::string t_num_sats = p + "/num_sats";
    const std::string t_imu_calibrated = p + "/imu_calibrated";
    const std::string t_pos = p + "/pos";
    const std::string t_pos_llh = p + "/pos_llh";
    const std::string t_pos_xyz = p + "/pos_xyz";
    const std::string t_vel = p + "/vel";
    const std::string t_acc = p + "/acc";
    const std::string t_pos_stddev = p + "/pos_stddev";
    const std::string t_vel_stddev = p + "/vel_stddev";
    const std::string t_att_euler_stddev = p + "/att_euler_stddev";
    const std::string t_accuracy = p + "/accuracy";

    // Prebuilt messages with the node's frames.
    std_msgs::UInt8 m_id;
    // Week 2390 matches the week that kFirstUtcSeconds starts from.
    std_msgs::UInt16 m_week;
    m_week.data = 2390;
    sensor_msgs::TimeReference m_tow;
    m_tow.source = "orvex tow";
    // One message serves both the att_state and rtk_state topics, since both carry the same value.
    std_msgs::UInt8 m_state;
    m_state.data = 3;
    std_msgs::UInt8 m_num_sats;
    m_num_sats.data = 12;
    std_msgs::Bool m_imu_calibrated;
    m_imu_calibrated.data = 1;
    geometry_msgs::PointStamped m_world;
    fill(m_world, "world");
    geometry_msgs::PointStamped m_map;
    fill(m_map, "map");
    geometry_msgs::Vector3Stamped m_vec_map;
    fill(m_vec_map, "map");
    geometry_msgs::Vector3Stamped m_vec_base;
    fill(m_vec_base, "base_link");

    std::uint64_t messages = 0;
    try {
        rosbag::Bag bag;
        bag.open(o.output, rosbag::bagmode::Write);
        // The division is integer, so rates that do not divide 1e9 are truncated. For example, 3
        // Hz gives 333,333,333 ns per solution, and the grid falls 1 ns behind per solution.
        const auto nanos_per_solution = static_cast<std::int64_t>(1'000'000'000 / o.rate_hz);
        for (std::uint64_t k = 0; k < o.solutions; ++k) {
            // Solution k lies k steps after the first. At 200 Hz, k = 2 gives 10,000,000 ns, which
            // puts it 0.01 s after kFirstUtcSeconds.
            const std::int64_t since_first = static_cast<std::int64_t>(k) * nanos_per_solution;
            ros::Time stamp;
            stamp.fromNSec(
                static_cast<std::uint64_t>(kFirstUtcSeconds * 1'000'000'000 + since_first));
            // The id counts from 1 and wraps through the uint8 cast: k = 255 gives 0.
            m_id.data = static_cast<std::uint8_t>(k + 1);
            m_tow.header.stamp = stamp;
            // The first solution sits at time of week 0, so time_ref is the time elapsed since the
            // first solution.
            m_tow.time_ref.fromNSec(static_cast<std::uint64_t>(since_first));
            m_world.header.stamp = stamp;
            m_map.header.stamp = stamp;
            m_vec_map.header.stamp = stamp;
            m_vec_base.header.stamp = stamp;
            // The 17 writes per solution follow the node's topic order. The counter below adds the
            // same 17 for each solution.
            bag.write(t_id, stamp, m_id);
            bag.write(t_week, stamp, m_week);
            bag.write(t_tow, stamp, m_tow);
            bag.write(t_att_euler, stamp, m_world);
            bag.write(t_att_state, stamp, m_state);
            bag.write(t_rtk_state, stamp, m_state);
            bag.write(t_num_sats, stamp, m_num_sats);
            bag.write(t_imu_calibrated, stamp, m_imu_calibrated);
            bag.write(t_pos, stamp, m_map);
            bag.write(t_pos_llh, stamp, m_world);
            bag.write(t_pos_xyz, stamp, m_world);
            bag.write(t_vel, stamp, m_vec_map);
            bag.write(t_acc, stamp, m_vec_base);
            bag.write(t_pos_stddev, stamp, m_map);
            bag.write(t_vel_stddev, stamp, m_map);
            bag.write(t_att_euler_stddev, stamp, m_world);
            bag.write(t_accuracy, stamp, m_map);
            messages += 17;
        }
        // The bag is closed inside the try, so a failure while finishing the file also reaches the
        // catch and returns 1.
        bag.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvex_bench_librosbag_write: %s\n", e.what());
        return 1;
    }
    // The struct starts zeroed, so if stat fails the printed size is 0 bytes.
    struct stat info {};
    ::stat(o.output.c_str(), &info);
    std::printf("messages %llu, bytes %lld\n", static_cast<unsigned long long>(messages),
                static_cast<long long>(info.st_size));
    return 0;
}
