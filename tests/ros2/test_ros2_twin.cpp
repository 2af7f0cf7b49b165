// The ROS 1 node with --ros2: every topic's ROS 2 message, received by Fast DDS and decoded by
// Foxglove's ROS 2 reader, has every field of its ROS 1 twin from the same run, received by a
// roscpp subscriber from a real rosmaster and decoded by Foxglove's ROS 1 reader (seq aside,
// which ROS 2 has not). /diagnostics likewise: each message goes to both ends at once with one
// stamp. Then the QoS of the latched topic: a late-joining transient-local reader
// still gets the last reference station, and a volatile one matches too.

#include <gtest/gtest.h>
#include <ros/ros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <diagnostic_msgs/DiagnosticArray.h>
#include <geometry_msgs/PointStamped.h>
#include <geometry_msgs/PoseWithCovarianceStamped.h>
#include <geometry_msgs/Vector3Stamped.h>
#include <nav_msgs/Odometry.h>
#include <nav_msgs/Path.h>
#include <sensor_msgs/Imu.h>
#include <sensor_msgs/NavSatFix.h>
#include <sensor_msgs/TimeReference.h>
#include <std_msgs/Bool.h>
#include <std_msgs/UInt16.h>
#include <std_msgs/UInt8.h>
#include <tf2_msgs/TFMessage.h>

#include "ros2/decoded_messages.h"
#include "ros2/fastdds_reader_process.h"
#include "ros2/test_domain.h"
#include "support/harness.h"
#include "support/ros_environment.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

// What the ROS 1 subscribers received, serialized as roscpp received it, by topic.
class Ros1Capture {
public:
    template <class Message>
    void subscribe(ros::NodeHandle& node, const std::string& topic) {
        subscribers_.push_back(node.subscribe<Message>(
            topic, 1000, [this, topic](const typename Message::ConstPtr& message) {
                const ros::SerializedMessage bytes = ros::serialization::serializeMessage(*message);
                // Without the 4-byte length that serializeMessage puts first.
                std::string hex;
                constexpr std::string_view kDigits = "0123456789abcdef";
                for (std::size_t i = 4; i < bytes.num_bytes; ++i) {
                    const unsigned byte = bytes.buf.get()[i];
                    hex += kDigits[byte >> 4U];
                    hex += kDigits[byte & 0x0fU];
                }
                const std::lock_guard<std::mutex> lock(mutex_);
                payloads_[topic].push_back(hex);
            }));
    }
    std::vector<std::string> payloads(const std::string& topic) const {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto it = payloads_.find(topic);
        return it == payloads_.end() ? std::vector<std::string>{} : it->second;
    }
    // Topics whose subscriber has no publisher yet.
    std::vector<std::string> unconnected() const {
        std::vector<std::string> out;
        for (const auto& s : subscribers_) {
            if (s.getNumPublishers() == 0) {
                out.push_back(s.getTopic());
            }
        }
        return out;
    }

private:
    std::vector<ros::Subscriber> subscribers_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::string>> payloads_;
};

// One topic: its ROS name, its ROS 1 and ROS 2 types, and how to subscribe to it in ROS 1.
struct Topic {
    std::string name;
    std::string ros1_type;
    std::string ros2_type;
    std::function<void(Ros1Capture&, ros::NodeHandle&)> subscribe;
};

template <class Message>
Topic topic(const std::string& name, const std::string& ros2_type) {
    return {name, ros::message_traits::datatype<Message>(), ros2_type,
            [name](Ros1Capture& capture, ros::NodeHandle& node) {
                capture.subscribe<Message>(node, name);
            }};
}

ReaderTopic reader_topic(const std::string& name, const std::string& ros2_type,
                         bool transient_local = false) {
    const std::string package = ros2_type.substr(0, ros2_type.find('/'));
    const std::string type = ros2_type.substr(ros2_type.rfind('/') + 1);
    return {"rt" + name, package + "::msg::dds_::" + type + "_", true, transient_local, 1000};
}

const std::string kPrefix = "/orvex/solution";

// Every topic the node sends with the options of the test.
std::vector<Topic> all_topics() {
    const auto p = [](const char* suffix) { return kPrefix + suffix; };
    const std::string kPoint = "geometry_msgs/msg/PointStamped";
    const std::string kUInt8 = "std_msgs/msg/UInt8";
    const std::string kVector = "geometry_msgs/msg/Vector3Stamped";
    using geometry_msgs::PointStamped;
    using geometry_msgs::Vector3Stamped;
    using std_msgs::UInt8;
    return {
        topic<UInt8>(p("/id"), kUInt8),
        topic<std_msgs::UInt16>(p("/week"), "std_msgs/msg/UInt16"),
        topic<sensor_msgs::TimeReference>(p("/tow"), "sensor_msgs/msg/TimeReference"),
        topic<PointStamped>(p("/att_euler"), kPoint),
        topic<UInt8>(p("/att_state"), kUInt8),
        topic<UInt8>(p("/rtk_state"), kUInt8),
        topic<UInt8>(p("/num_sats"), kUInt8),
        topic<std_msgs::Bool>(p("/imu_calibrated"), "std_msgs/msg/Bool"),
        topic<PointStamped>(p("/pos"), kPoint),
        topic<PointStamped>(p("/pos_llh"), kPoint),
        topic<PointStamped>(p("/pos_xyz"), kPoint),
        topic<Vector3Stamped>(p("/vel"), kVector),
        topic<Vector3Stamped>(p("/acc"), kVector),
        topic<PointStamped>(p("/pos_stddev"), kPoint),
        topic<PointStamped>(p("/vel_stddev"), kPoint),
        topic<PointStamped>(p("/att_euler_stddev"), kPoint),
        topic<PointStamped>(p("/accuracy"), kPoint),
        topic<nav_msgs::Odometry>(p("/odom"), "nav_msgs/msg/Odometry"),
        topic<Vector3Stamped>(p("/ang_rate"), kVector),
        topic<geometry_msgs::PoseWithCovarianceStamped>(
            p("/pose_enu"), "geometry_msgs/msg/PoseWithCovarianceStamped"),
        topic<PointStamped>(p("/pos_reference_station"), kPoint),
        topic<sensor_msgs::NavSatFix>(p("/fix"), "sensor_msgs/msg/NavSatFix"),
        topic<sensor_msgs::Imu>(p("/imu"), "sensor_msgs/msg/Imu"),
        topic<tf2_msgs::TFMessage>("/tf", "tf2_msgs/msg/TFMessage"),
        topic<nav_msgs::Path>("/path", "nav_msgs/msg/Path"),
    };
}

// A frame of another class, which the node frames and ignores: it keeps the link from falling
// silent while the test waits.
const Bytes kKeepAlive = encode_ubx_frame(0x01, 0x07, Bytes(8, 0x11));

bool wait_keeping_alive(TcpHost& host, const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) {
            return true;
        }
        host.send(kKeepAlive);
        std::this_thread::sleep_for(200ms);
    }
    return condition();
}

// Drops the seq of ROS 1 headers, which ROS 2 has not.
DecodedMessage without_seq(DecodedMessage message) {
    for (auto it = message.begin(); it != message.end();) {
        const std::string& key = it->first;
        const bool seq = key == "header.seq" ||
                         (key.size() > 11 && key.compare(key.size() - 11, 11, ".header.seq") == 0);
        it = seq ? message.erase(it) : std::next(it);
    }
    return message;
}

// /diagnostics comes once a second, not with every solution: compared apart.
const Topic kDiagnostics =
    topic<diagnostic_msgs::DiagnosticArray>("/diagnostics", "diagnostic_msgs/msg/DiagnosticArray");

// Decoded messages by header stamp (seconds, nanoseconds).
using Stamp = std::pair<std::int64_t, std::int64_t>;
std::map<Stamp, DecodedMessage> by_stamp(const std::vector<DecodedMessage>& messages) {
    std::map<Stamp, DecodedMessage> out;
    for (const auto& m : messages) {
        out[{std::llround(std::stod(m.at("header.stamp.sec"))),
             std::llround(std::stod(m.at("header.stamp.nsec")))}] = m;
    }
    return out;
}

TEST(Ros2Twin, EveryFieldOfEveryTopicMatchesItsRos1Twin) {
    const std::vector<Topic> topics = all_topics();
    std::vector<ReaderTopic> reader_topics;
    reader_topics.reserve(topics.size() + 1);
    for (const auto& t : topics) {
        reader_topics.push_back(reader_topic(t.name, t.ros2_type));
    }
    reader_topics.push_back(reader_topic(kDiagnostics.name, kDiagnostics.ros2_type));
    FastDdsReader reader(test_domain(), reader_topics);
    ASSERT_TRUE(reader.started());

    ros::NodeHandle node;
    Ros1Capture ros1;
    for (const auto& t : topics) {
        t.subscribe(ros1, node);
    }
    kDiagnostics.subscribe(ros1, node);
    TcpHost host;
    ChildProcess adapter(
        node_command(ORVEX_NODE_PATH, host.port(),
                     {"--ros2", "--publish_ref_station", "--enable_odom", "--enable_pose",
                      "--publish_navsatfix", "--publish_imu", "--publish_to_tf", "--publish_path",
                      "--publish_diagnostics"}),
        log_path("ros1-node-ros2"),
        {"ROS_DOMAIN_ID=" + std::to_string(test_domain()), "ROS_LOCALHOST_ONLY=1",
         "CYCLONEDDS_URI="});
    ASSERT_TRUE(host.wait_for_client()) << adapter.output();
    // A reader that sees a writer is not yet seen by it: volatile samples reach it only once
    // both sides matched. And tf's publisher starts with the first transform. So warm-up
    // solutions go out until every ROS 1 subscriber and every Fast DDS reader has received one;
    // the comparison takes the solutions after them.
    const SolutionExtension ext = make_sample_extension();
    double warm_up_tow = 3000.0;
    ASSERT_TRUE(wait_keeping_alive(host,
                                   [&] {
                                       bool all = ros1.unconnected().empty();
                                       for (const auto& t : topics) {
                                           all = all && !ros1.payloads(t.name).empty() &&
                                                 !reader.samples("rt" + t.name).empty();
                                       }
                                       if (!all) {
                                           SolutionRecord warm_up = make_distinct_record();
                                           warm_up.tow = warm_up_tow;
                                           warm_up_tow += 0.1;
                                           host.send(encode_solution_frame(warm_up, &ext));
                                       }
                                       return all;
                                   }))
        << ::testing::PrintToString(ros1.unconnected()) << adapter.output();
    ASSERT_EQ(host.connections(), 1) << "the link fell silent while waiting";

    constexpr std::size_t kSolutions = 4;
    std::map<std::string, std::size_t> ros1_before;
    std::map<std::string, std::size_t> ros2_before;
    // The last warm-up solutions may still be on their way: the counts must hold still across
    // two looks first.
    ASSERT_TRUE(wait_keeping_alive(host, [&] {
        bool still = true;
        for (const auto& t : topics) {
            const std::size_t ros1_count = ros1.payloads(t.name).size();
            const std::size_t ros2_count = reader.samples("rt" + t.name).size();
            still = still && ros1_before[t.name] == ros1_count && ros2_before[t.name] == ros2_count;
            ros1_before[t.name] = ros1_count;
            ros2_before[t.name] = ros2_count;
        }
        return still;
    }));
    const auto counts = [&] {
        std::string out;
        for (const auto& t : topics) {
            out += t.name + ": " + std::to_string(ros1.payloads(t.name).size()) + " / " +
                   std::to_string(reader.samples("rt" + t.name).size()) + "\n";
        }
        return out;
    };
    for (std::size_t n = 0; n < kSolutions; ++n) {
        SolutionRecord record = make_distinct_record();
        record.tow = 4000.0 + 0.2 * static_cast<double>(n);
        ASSERT_TRUE(host.send(encode_solution_frame(record, &ext)));
    }
    const auto all_arrived = [&] {
        return std::all_of(topics.begin(), topics.end(), [&](const Topic& t) {
            return ros1.payloads(t.name).size() >= ros1_before.at(t.name) + kSolutions &&
                   reader.samples("rt" + t.name).size() >= ros2_before.at(t.name) + kSolutions;
        });
    };
    ASSERT_TRUE(wait_keeping_alive(host, all_arrived)) << counts() << adapter.output();

    for (const auto& t : topics) {
        SCOPED_TRACE(t.name);
        // The last kSolutions of each side: the same solutions, in order.
        const auto samples = reader.samples("rt" + t.name);
        std::vector<std::string> ros2_payloads;
        for (std::size_t i = samples.size() - kSolutions; i < samples.size(); ++i) {
            ros2_payloads.push_back(samples[i].payload);
        }
        const auto all_ros1 = ros1.payloads(t.name);
        const std::vector<std::string> ros1_payloads(all_ros1.end() - kSolutions, all_ros1.end());
        const auto ros1_messages = decode_messages("ros1", t.ros1_type, ros1_payloads);
        const auto ros2_messages = decode_messages("ros2", t.ros2_type, ros2_payloads);
        ASSERT_EQ(ros1_messages.size(), kSolutions);
        ASSERT_EQ(ros2_messages.size(), kSolutions);
        for (std::size_t n = 0; n < kSolutions; ++n) {
            SCOPED_TRACE(n);
            EXPECT_FALSE(ros2_messages[n].empty());
            EXPECT_EQ(without_seq(ros1_messages[n]), ros2_messages[n]);
        }
    }

    // /diagnostics: the messages both ends received with the same stamp are equal, field for
    // field, and from the first to the last of them neither end has a message the other has
    // not. A thread of its own sends solutions at 20 Hz meanwhile, whatever the decoding costs,
    // until the shared messages include one that reports them.
    const std::string diagnostics_topic = "rt" + kDiagnostics.name;
    std::map<Stamp, DecodedMessage> ros1_diagnostics;
    std::map<Stamp, DecodedMessage> ros2_diagnostics;
    std::vector<Stamp> shared;
    std::atomic<bool> sending{true};
    std::thread sender([&host, &ext, &sending] {
        double tow = 5000.0;
        while (sending) {
            SolutionRecord record = make_distinct_record();
            record.tow = tow;
            tow += 0.05;
            host.send(encode_solution_frame(record, &ext));
            std::this_thread::sleep_for(50ms);
        }
    });
    // Stops the sender however the wait ends (a failed decoding throws).
    std::unique_ptr<std::thread, std::function<void(std::thread*)>> stop_sender(
        &sender, [&sending](std::thread* thread) {
            sending = false;
            thread->join();
        });
    const bool diagnostics_shared = wait_for(
        [&] {
            const auto ros2_samples = reader.samples(diagnostics_topic);
            std::vector<std::string> ros2_payloads;
            ros2_payloads.reserve(ros2_samples.size());
            for (const auto& sample : ros2_samples) {
                ros2_payloads.push_back(sample.payload);
            }
            ros1_diagnostics = by_stamp(
                decode_messages("ros1", kDiagnostics.ros1_type, ros1.payloads(kDiagnostics.name)));
            ros2_diagnostics =
                by_stamp(decode_messages("ros2", kDiagnostics.ros2_type, ros2_payloads));
            shared.clear();
            bool reports_solutions = false;
            for (const auto& [stamp, message] : ros1_diagnostics) {
                if (ros2_diagnostics.count(stamp) > 0) {
                    shared.push_back(stamp);
                    reports_solutions = reports_solutions ||
                                        message.at("status[0].message") == "receiving solutions";
                }
            }
            return shared.size() >= 3 && reports_solutions;
        },
        60s);
    stop_sender.reset();
    ASSERT_TRUE(diagnostics_shared)
        << ros1_diagnostics.size() << " ROS 1, " << ros2_diagnostics.size() << " ROS 2, "
        << shared.size() << " shared\n"
        << adapter.output();
    for (const Stamp& stamp : shared) {
        SCOPED_TRACE(std::to_string(stamp.first) + "." + std::to_string(stamp.second));
        const DecodedMessage& ros2_message = ros2_diagnostics.at(stamp);
        EXPECT_EQ(without_seq(ros1_diagnostics.at(stamp)), ros2_message);
        EXPECT_EQ(ros2_message.at("status.length"), "1");
        EXPECT_EQ(ros2_message.at("status[0].name"), "orvex_ros_adapter: fusion host");
        EXPECT_EQ(ros2_message.at("status[0].hardware_id"),
                  "127.0.0.1:" + std::to_string(host.port()));
    }
    const auto only_one_side = [&](const std::map<Stamp, DecodedMessage>& side,
                                   const std::map<Stamp, DecodedMessage>& other) {
        std::size_t out = 0;
        for (auto it = side.find(shared.front()); it != side.end() && it->first <= shared.back();
             ++it) {
            out += other.count(it->first) == 0 ? 1 : 0;
        }
        return out;
    };
    EXPECT_EQ(only_one_side(ros1_diagnostics, ros2_diagnostics), 0U);
    EXPECT_EQ(only_one_side(ros2_diagnostics, ros1_diagnostics), 0U);

    // The reference station is latched: a reader that joins now still gets the last one, with
    // the ROS 2 QoS it asks for (transient-local); a volatile reader gets nothing old.
    const std::string station = kPrefix + "/pos_reference_station";
    const std::string kPoint = "geometry_msgs/msg/PointStamped";
    FastDdsReader late_latched(test_domain(), {reader_topic(station, kPoint, true)});
    // A volatile reader matches it too (QoS compatible); whether it is given the history is
    // the writing DDS's choice (Cyclone gives it), so it is not checked here.
    FastDdsReader late_volatile(test_domain(), {reader_topic(station, kPoint, false)});
    ASSERT_TRUE(late_latched.started() && late_volatile.started());
    ASSERT_TRUE(wait_keeping_alive(host, [&] {
        return !late_latched.samples("rt" + station).empty() &&
               !late_volatile.matched_writers("rt" + station).empty();
    }));
    const auto late = late_latched.samples("rt" + station);
    ASSERT_EQ(late.size(), 1U);
    EXPECT_EQ(late[0].payload, reader.samples("rt" + station).back().payload);

    adapter.signal(SIGTERM);
    EXPECT_EQ(adapter.wait(), 0);
}

}  // namespace
}  // namespace orvex::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new orvex::test::RosEnvironment("orvex_ros2_twin_test"));
    return RUN_ALL_TESTS();
}
