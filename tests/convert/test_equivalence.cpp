// The converter against the live node, end to end: the node with --use_gnss_time and every
// option the converter takes, recorded by the real rosbag record while it writes --record_raw;
// then the converter on that raw file with the same options. Every message of every topic must
// be the same bytes in the same order, header stamps included. A private rosmaster, the real
// node, rosbag record and converter processes, and a TCP peer in this process as the host.
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <sensor_msgs/TimeReference.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/ros_environment.h"
#include "tools/capture_frames.h"
#include "tools/solution_stream.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

const std::string kDecoding = "Decoding Orvex sensor fusion solution stream";
const std::string kPrefix = "/veh";
constexpr int kEpochs = 80;
constexpr int kCorruptEvery = 7;  // these solution frames have a wrong checksum

// Every option the converter takes, with values other than the defaults.
const std::vector<std::string> kOptions = {"--topic_prefix",
                                           kPrefix,
                                           "--enable_odom",
                                           "--enable_pose",
                                           "--pose_enu_frame",
                                           "enu",
                                           "--remove_pos_offset",
                                           "--publish_to_tf",
                                           "--published_frame",
                                           "vehicle",
                                           "--publish_path",
                                           "--path_max_length",
                                           "30",
                                           "--publish_ref_station",
                                           "--publish_navsatfix",
                                           "--navsatfix_frame",
                                           "antenna",
                                           "--publish_imu",
                                           "--leap_seconds",
                                           "17"};

std::string topic(const std::string& suffix) { return kPrefix + suffix; }

std::unique_ptr<ChildProcess> start_recorder(const std::string& name, const std::string& bag,
                                             int limit, const std::vector<std::string>& topics) {
    std::vector<std::string> argv = {
        "rosbag", "record", "-O", bag, "--limit", std::to_string(limit), "__name:=" + name};
    argv.insert(argv.end(), topics.begin(), topics.end());
    return std::make_unique<ChildProcess>(argv, log_path(name));
}

int run_python(const std::vector<std::string>& args, const std::string& what,
               std::string* output = nullptr) {
    std::vector<std::string> argv = {"/usr/bin/python3", ORVEX_BAG_CHECK_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess tool(argv, log_path(what));
    const int status = tool.wait(300s);
    if (output != nullptr) {
        *output = tool.output();
    }
    return status;
}

// Sends what it is given, and between times an empty frame of another class every 100 ms, as
// the host does while it has nothing else: the node closes a connection silent for a second.
class HostSender {
public:
    explicit HostSender(TcpHost& host) : host_(host), beat_([this] { keep_alive(); }) {}
    ~HostSender() {
        stopping_ = true;
        beat_.join();
    }
    HostSender(const HostSender&) = delete;
    HostSender& operator=(const HostSender&) = delete;

    bool send(const Bytes& bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        return host_.send(bytes);
    }

private:
    void keep_alive() {
        const Bytes empty = encode_ubx_frame(0x0A, 0x04, {});
        while (!stopping_) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                host_.send(empty);
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    TcpHost& host_;
    std::mutex mutex_;
    std::atomic<bool> stopping_{false};
    std::thread beat_;
};

bool wait_connected(const std::string& node, const std::vector<std::string>& topics) {
    std::vector<std::string> args = {"wait-connected", "/" + node};
    args.insert(args.end(), topics.begin(), topics.end());
    return run_python(args, "wait-" + node) == 0;
}

TEST(Equivalence, TheConverterWritesWhatTheLiveNodePublishes) {
    const std::string raw = temp_dir() + "/live.ubx";
    const std::string converted = temp_dir() + "/converted.bag";

    // The host's stream: solutions of a drive with their extension, noise before each frame,
    // a frame of a recorded capture before each solution, some solutions corrupted; then a
    // solution without a position and one whose time cannot be a ROS time.
    sim::StreamSettings stream_settings;
    stream_settings.garbage_bytes = 40;
    stream_settings.corrupt_every = kCorruptEvery;
    stream_settings.interleave_frames =
        sim::cut_ubx_frames(sim::read_file(kCaptureDir + "pygpsdata-NAV.log"));
    ASSERT_FALSE(stream_settings.interleave_frames.empty());
    sim::SolutionStream stream(stream_settings, sim::EpochClock::starting_at(10, 2390, 345600.0));
    std::vector<sim::Epoch> epochs;
    int valid = 0;
    for (int i = 0; i < kEpochs; ++i) {
        epochs.push_back(stream.next(i, i == 0));
        valid += epochs.back().valid ? 1 : 0;
    }
    SolutionRecord no_position = epochs.back().record;
    no_position.tow += 0.1;
    no_position.pos = {SolutionRecord::kNaN, 1.0, 2.0};
    SolutionRecord bad_time = no_position;
    bad_time.tow = -1.0;
    ASSERT_TRUE(epochs.front().valid);

    TcpHost host;
    std::vector<std::string> live_options = kOptions;
    live_options.insert(live_options.end(), {"--use_gnss_time", "--record_raw", raw});
    ChildProcess node(node_command(ORVEX_NODE_PATH, host.port(), live_options), log_path("node"));
    ASSERT_TRUE(host.wait_for_client());
    ASSERT_TRUE(node.wait_for_output(kDecoding, 1, 120s)) << node.output();
    HostSender sender(host);

    std::atomic<int> tow_seen{0};
    ros::NodeHandle nh;
    const ros::Subscriber tow_sub = nh.subscribe<sensor_msgs::TimeReference>(
        topic("/tow"), 100000,
        [&tow_seen](const sensor_msgs::TimeReference::ConstPtr&) { ++tow_seen; });

    // One recorder per number of messages, so that each ends by itself once it has them all:
    // the per-solution topics get every solution with a valid time (the one without a
    // position too), those of the pose stage every solution with a position; /tf appears
    // only with the first transform.
    const std::vector<std::string> per_solution = {topic("/id"),
                                                   topic("/week"),
                                                   topic("/tow"),
                                                   topic("/att_euler"),
                                                   topic("/att_state"),
                                                   topic("/rtk_state"),
                                                   topic("/num_sats"),
                                                   topic("/imu_calibrated"),
                                                   topic("/pos"),
                                                   topic("/pos_llh"),
                                                   topic("/pos_xyz"),
                                                   topic("/vel"),
                                                   topic("/acc"),
                                                   topic("/pos_stddev"),
                                                   topic("/vel_stddev"),
                                                   topic("/att_euler_stddev"),
                                                   topic("/accuracy"),
                                                   topic("/ang_rate"),
                                                   topic("/pos_reference_station"),
                                                   topic("/fix"),
                                                   topic("/imu")};
    const std::vector<std::string> per_pose = {topic("/odom"), topic("/pose_enu"), "/path"};
    const std::string bag_solutions = temp_dir() + "/live-solutions.bag";
    const std::string bag_poses = temp_dir() + "/live-poses.bag";
    const std::string bag_tf = temp_dir() + "/live-tf.bag";
    auto rec_solutions = start_recorder("rec_solutions", bag_solutions, valid + 1, per_solution);
    auto rec_poses = start_recorder("rec_poses", bag_poses, valid, per_pose);
    // The first transform goes out before any subscriber can be connected to /tf.
    auto rec_tf = start_recorder("rec_tf", bag_tf, valid - 1, {"/tf"});
    ASSERT_TRUE(wait_connected("rec_solutions", per_solution));
    ASSERT_TRUE(wait_connected("rec_poses", per_pose));
    ASSERT_TRUE(wait_for([&] { return tow_sub.getNumPublishers() > 0; }, 60s));

    // Epoch by epoch, each valid one only after its /tow came back, so that no queue drops.
    int expected_tows = 0;
    for (std::size_t i = 0; i < epochs.size(); ++i) {
        ASSERT_TRUE(sender.send(epochs[i].bytes));
        if (epochs[i].valid) {
            ++expected_tows;
            ASSERT_TRUE(wait_for([&] { return tow_seen.load() >= expected_tows; }, 60s));
        }
        if (i == 0) {
            ASSERT_TRUE(wait_connected("rec_tf", {"/tf"}));
        }
    }
    ASSERT_TRUE(sender.send(encode_solution_frame(bad_time, nullptr)));
    ASSERT_TRUE(sender.send(encode_solution_frame(no_position, nullptr)));
    ++expected_tows;
    ASSERT_TRUE(wait_for([&] { return tow_seen.load() >= expected_tows; }, 60s));

    EXPECT_EQ(rec_solutions->wait(300s), 0) << rec_solutions->output();
    EXPECT_EQ(rec_poses->wait(300s), 0) << rec_poses->output();
    EXPECT_EQ(rec_tf->wait(300s), 0) << rec_tf->output();
    node.signal(SIGTERM);
    EXPECT_EQ(node.wait(60s), 0) << node.output();

    // The converter on the raw recording with the same options.
    std::vector<std::string> argv = {ORVEX_RAW2BAG_PATH, "-o", converted, raw};
    argv.insert(argv.end(), kOptions.begin(), kOptions.end());
    ChildProcess converter(argv, log_path("raw2bag"));
    ASSERT_EQ(converter.wait(120s), 0) << converter.output();
    EXPECT_NE(converter.output().find("solutions: " + std::to_string(valid + 1) +
                                      " written, 1 refused (time not valid)"),
              std::string::npos)
        << converter.output();

    std::string comparison;
    EXPECT_EQ(
        run_python({"compare", bag_solutions + "," + bag_poses + "," + bag_tf, converted,
                    "--may-miss", "/tf=1", "--last-only", "/path", "--no-stamp", topic("/tow")},
                   "compare", &comparison),
        0)
        << comparison;
    std::cout << "Messages compared per topic:\n" << comparison;
    std::string check;
    ChildProcess rosbag_check({"rosbag", "check", converted}, log_path("check"));
    EXPECT_EQ(rosbag_check.wait(120s), 0) << rosbag_check.output();
}

}  // namespace
}  // namespace orvex::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new orvex::test::RosEnvironment("equivalence_test"));
    return RUN_ALL_TESTS();
}
