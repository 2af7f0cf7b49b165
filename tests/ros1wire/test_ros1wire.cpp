// The project's own ROS 1 wire form against ROS 1's: type names, MD5 sums, definitions and the
// header flag as ROS 1's generated message traits give them, and bytes that ROS 1's own
// deserialiser reads to their end and writes back unchanged. The field values are checked where
// messages reach real roscpp subscribers (tests/ros1, tests/e2e) and in the bags librosbag reads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <diagnostic_msgs/DiagnosticArray.h>
#include <geometry_msgs/PointStamped.h>
#include <geometry_msgs/PoseWithCovarianceStamped.h>
#include <geometry_msgs/Vector3Stamped.h>
#include <nav_msgs/Odometry.h>
#include <nav_msgs/Path.h>
#include <ros/message_traits.h>
#include <ros/serialization.h>
#include <sensor_msgs/Imu.h>
#include <sensor_msgs/NavSatFix.h>
#include <sensor_msgs/TimeReference.h>
#include <std_msgs/Bool.h>
#include <std_msgs/UInt16.h>
#include <std_msgs/UInt8.h>
#include <tf2_msgs/TFMessage.h>

#include "msg/capped_path.h"
#include "msg/messages.h"
#include "ros1wire/ros1_serialization.h"
#include "ros1wire/ros1_types.h"

namespace orvex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads `bytes` as the ROS 1 message Theirs, checks that nothing is left, and returns what ROS 1
// writes for it.
template <class Theirs>
Bytes through_ros1(const Bytes& bytes) {
    // The ROS 1 message gets every field from the bytes alone, so writing it back and comparing
    // with the input shows whether each field was read as written.
    Theirs message;
    Bytes copy = bytes;  // IStream takes a non-const buffer
    // ROS 1 streams take a 32-bit length, and the cast is only sound for buffers below 4 GiB.
    ros::serialization::IStream in(copy.data(), static_cast<std::uint32_t>(copy.size()));
    ros::serialization::deserialize(in, message);
    // getLength counts the bytes not yet read; anything left means the bytes hold more than the
    // ROS 1 type reads.
    EXPECT_EQ(in.getLength(), 0U) << "bytes left after the message";
    // The buffer is sized by ROS 1's own length computation, so the returned bytes are exactly
    // what ROS 1 writes for the message it read.
    Bytes out(ros::serialization::serializationLength(message));
    ros::serialization::OStream stream(out.data(), static_cast<std::uint32_t>(out.size()));
    ros::serialization::serialize(stream, message);
    return out;
}

// Checks that ros1_type_info<Ours> reports what ROS 1's generated traits report for Theirs:
// datatype, MD5 sum, definition and header flag. It then checks that serialized_length predicts
// the size serialize produces, and that ROS 1 reads those bytes to their end and writes them back
// byte for byte.
template <class Ours, class Theirs>
void expect_same_as_ros1(const Ours& message, const char* name) {
    // One test checks many types, so `name` is attached to every failure reported inside this
    // call.
    SCOPED_TRACE(name);
    using Traits = ros::message_traits::MD5Sum<Theirs>;
    const ros1wire::Ros1TypeInfo& info = ros1wire::ros1_type_info<Ours>();
    EXPECT_STREQ(info.datatype, ros::message_traits::DataType<Theirs>::value());
    EXPECT_STREQ(info.md5sum, Traits::value());
    EXPECT_STREQ(info.definition, ros::message_traits::Definition<Theirs>::value());
    EXPECT_EQ(info.has_header, ros::message_traits::hasHeader<Theirs>());
    const Bytes bytes = ros1wire::serialize(message);
    EXPECT_EQ(bytes.size(), ros1wire::serialized_length(message));
    EXPECT_EQ(through_ros1<Theirs>(bytes), bytes);
}

// The stamp is built from seq, so each message's header differs. For example, seq 3 gives sec
// 1700000003, nsec 3000 and seq 3.
msg::Header header(std::uint32_t seq, const char* frame) {
    msg::Header h;
    h.seq = seq;
    h.stamp = msg::Time(1700000000 + seq, 1000 * seq);
    h.frame_id = frame;
    return h;
}

// Each value is 0.5 above the previous one; ramp<9>(1.0) gives 1.0, 1.5, ... 5.0. Because no two
// values are equal, any reordering of a covariance array changes the bytes.
template <std::size_t N>
std::array<double, N> ramp(double start) {
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        values[i] = start + static_cast<double>(i) * 0.5;
    }
    return values;
}

TEST(Ros1Wire, EveryTypeAsRos1HasIt) {
    // Bytes are compared rather than doubles, so NaN, 1e300 and -0.0 can be used: their bit
    // patterns have to pass through unchanged.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    expect_same_as_ros1<msg::UInt8, std_msgs::UInt8>(msg::UInt8{200}, "UInt8");
    expect_same_as_ros1<msg::UInt16, std_msgs::UInt16>(msg::UInt16{2345}, "UInt16");
    expect_same_as_ros1<msg::Bool, std_msgs::Bool>(msg::Bool{true}, "Bool");
    expect_same_as_ros1<msg::PointStamped, geometry_msgs::PointStamped>(
        msg::PointStamped{header(1, "world"), {1.5, -2.5, nan}}, "PointStamped");
    expect_same_as_ros1<msg::Vector3Stamped, geometry_msgs::Vector3Stamped>(
        msg::Vector3Stamped{header(2, ""), {0.25, 1e300, -0.0}}, "Vector3Stamped");
    expect_same_as_ros1<msg::TimeReference, sensor_msgs::TimeReference>(
        msg::TimeReference{header(3, "x"), msg::Time(345600, 5), "orvex tow"}, "TimeReference");
    msg::NavSatFix fix;
    fix.header = header(4, "gnss");
    fix.status.status = msg::NavSatStatus::kStatusNoFix;
    fix.status.service = msg::NavSatStatus::kServiceGps;
    fix.latitude = 48.1;
    fix.longitude = 11.5;
    fix.altitude = 520.25;
    fix.position_covariance = ramp<9>(1.0);
    fix.position_covariance_type = msg::NavSatFix::kCovarianceTypeDiagonalKnown;
    expect_same_as_ros1<msg::NavSatFix, sensor_msgs::NavSatFix>(fix, "NavSatFix");
    msg::Imu imu;
    imu.header = header(5, "base_link");
    imu.orientation = {0.1, 0.2, 0.3, 0.9};
    imu.orientation_covariance = ramp<9>(2.0);
    imu.angular_velocity = {1, 2, 3};
    imu.angular_velocity_covariance = ramp<9>(3.0);
    imu.linear_acceleration = {4, 5, 6};
    imu.linear_acceleration_covariance = ramp<9>(4.0);
    expect_same_as_ros1<msg::Imu, sensor_msgs::Imu>(imu, "Imu");
    msg::PoseWithCovarianceStamped pose;
    pose.header = header(6, "map");
    pose.pose.pose = {{1, 2, 3}, {0, 0, 0.6, 0.8}};
    pose.pose.covariance = ramp<36>(5.0);
    expect_same_as_ros1<msg::PoseWithCovarianceStamped, geometry_msgs::PoseWithCovarianceStamped>(
        pose, "PoseWithCovarianceStamped");
    msg::Odometry odom;
    odom.header = header(7, "map");
    odom.child_frame_id = "base_link";
    odom.pose = pose.pose;
    odom.twist.twist = {{7, 8, 9}, {nan, nan, nan}};
    odom.twist.covariance = ramp<36>(6.0);
    expect_same_as_ros1<msg::Odometry, nav_msgs::Odometry>(odom, "Odometry");
    msg::TFMessage tf;
    // Checked before any transform is pushed, so a zero-length array is covered too.
    expect_same_as_ros1<msg::TFMessage, tf2_msgs::TFMessage>(tf, "TFMessage empty");
    tf.transforms.push_back({header(8, "map"), "base_link", {{1, 2, 3}, {0, 0, 0, 1}}});
    tf.transforms.push_back({header(9, "world"), "map", {{4, 5, 6}, {1, 0, 0, 0}}});
    expect_same_as_ros1<msg::TFMessage, tf2_msgs::TFMessage>(tf, "TFMessage");
    msg::DiagnosticArray diagnostics;
    diagnostics.header = header(10, "");
    diagnostics.status.push_back(
        {msg::DiagnosticStatus::kWarn, "node: fusion host", "late", "id", {{"a", "1"}, {"b", ""}}});
    diagnostics.status.push_back({msg::DiagnosticStatus::kOk, "", "", "", {}});
    expect_same_as_ros1<msg::DiagnosticArray, diagnostic_msgs::DiagnosticArray>(diagnostics,
                                                                                "DiagnosticArray");
}

// The ring of /path goes out as the nav_msgs/Path of its poses, oldest first, each stamped with
// its solution in the path's frame, also after it has wrapped.
TEST(Ros1Wire, CappedPathIsTheNavMsgsPathOfItsPoses) {
    // Each path is serialised before every push, with 0 to 5 poses pushed so far. Capacity 0 is a
    // ring that holds nothing, and capacities 1 and 3 are pushed past their size.
    for (const std::size_t capacity : {0, 1, 3}) {
        msg::CappedPath path{header(11, "map_enu"), msg::PathPoses("map_enu", capacity)};
        for (int count = 0; count < 6; ++count) {
            SCOPED_TRACE("capacity " + std::to_string(capacity) + ", " + std::to_string(count));
            const Bytes bytes = ros1wire::serialize(path);
            EXPECT_EQ(bytes.size(), ros1wire::serialized_length(path));
            EXPECT_EQ(through_ros1<nav_msgs::Path>(bytes), bytes);
            // The bytes are decoded again to compare fields. Each pose header on the wire has seq
            // 0 and the path's frame, while the stamp and pose come from the stored pose.
            nav_msgs::Path theirs;
            Bytes copy = bytes;
            ros::serialization::IStream in(copy.data(), static_cast<std::uint32_t>(copy.size()));
            ros::serialization::deserialize(in, theirs);
            ASSERT_EQ(theirs.poses.size(), path.poses.size());
            for (std::size_t i = 0; i < path.poses.size(); ++i) {
                // poses[i] is compared with the i-th pose on the wire, so the order path.poses
                // indexes in must be the order serialize writes.
                const msg::PoseStamped ours = path.poses[i];
                EXPECT_EQ(theirs.poses[i].header.seq, 0U);
                EXPECT_EQ(theirs.poses[i].header.stamp.sec, ours.header.stamp.sec);
                EXPECT_EQ(theirs.poses[i].header.stamp.nsec, ours.header.stamp.nsec);
                EXPECT_EQ(theirs.poses[i].header.frame_id, "map_enu");
                EXPECT_EQ(theirs.poses[i].pose.position.x, ours.pose.position.x);
                EXPECT_EQ(theirs.poses[i].pose.orientation.w, ours.pose.orientation.w);
            }
            // Every pushed pose differs from the others. For example, count 2 gives stamp 102 s 2
            // ns, x 2, y -2 and w 0.5.
            path.poses.push_back(msg::Time(100 + count, count),
                                 {{1.0 * count, -1.0 * count, 0.5}, {0, 0, 0, 0.25 * count}});
        }
    }
    // CappedPath is sent as nav_msgs/Path, so its MD5 sum and definition must be that type's.
    const ros1wire::Ros1TypeInfo& info = ros1wire::ros1_type_info<msg::CappedPath>();
    EXPECT_STREQ(info.md5sum, ros::message_traits::MD5Sum<nav_msgs::Path>::value());
    EXPECT_STREQ(info.definition, ros::message_traits::Definition<nav_msgs::Path>::value());
}

// Times as ROS 1 turns seconds into sec and nsec, rounding included.
TEST(Ros1Wire, TimeFromSecondsAsRos1) {
    // 0.4999999999 and 12.9999999996 exercise nanosecond rounding. In the second, the fraction
    // rounds to a whole second, so ROS 1 carries it into sec with nsec 0. 4294967295.0 and .25 sit
    // at the top of the 32-bit seconds range.
    for (const double seconds : {0.0, 0.4999999999, 345600.5, 1734566382.123456789, 4294967295.0,
                                 4294967295.25, 12.9999999996}) {
        ros::Time theirs;
        theirs.fromSec(seconds);
        const msg::Time ours = msg::Time::from_sec(seconds);
        EXPECT_EQ(ours.sec, theirs.sec) << seconds;
        EXPECT_EQ(ours.nsec, theirs.nsec) << seconds;
    }
    // A negative value, one past the 32-bit seconds range and NaN must all throw
    // std::out_of_range.
    for (const double bad : {-0.5, 4294967296.0, std::nan("")}) {
        EXPECT_THROW(msg::Time::from_sec(bad), std::out_of_range) << bad;
    }
}

}  // namespace
}  // namespace orvex::test
