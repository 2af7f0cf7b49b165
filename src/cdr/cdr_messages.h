#pragma once

// The ROS 1 messages of this system as ROS 2 CDR payloads (see cdr_writer.h for the encoding).
//
// Each cdr_serialize appends one payload, header included, to `out` and returns its size; the
// type it is in ROS 2 is ros2_type_info<M>() (ros2_types.h). The mapping from ROS 1:
// - std_msgs/Header loses seq: builtin_interfaces/Time stamp, string frame_id.
// - A ROS 1 time (uint32 sec, uint32 nsec) becomes builtin_interfaces/Time (int32 sec,
//   uint32 nanosec) with the same 32 bits in each field, as ros1_bridge converts it: seconds
//   from 2^31 on (after January 2038) read as negative in ROS 2. Stamps of this system are far
//   below that; nothing is clamped, so such a stamp converts back to ROS 1 unchanged.
// - ROS 1 byte (int8 in C++) becomes ROS 2 byte (octet) with the same 8 bits; bool (uint8 in
//   C++) becomes a CDR boolean, 1 for any non-zero value.
// - A geometry_msgs/TransformStamped goes out as a tf2_msgs/TFMessage holding it alone, as a tf
//   broadcaster publishes it on /tf.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "cdr/cdr_writer.h"
#include "cdr/ros2_types.h"

namespace orvex {

std::size_t cdr_serialize(const std_msgs::UInt8& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const std_msgs::UInt16& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const std_msgs::Bool& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const geometry_msgs::PointStamped& message,
                          std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const geometry_msgs::Vector3Stamped& message,
                          std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const sensor_msgs::TimeReference& message,
                          std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const sensor_msgs::NavSatFix& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const sensor_msgs::Imu& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const geometry_msgs::PoseWithCovarianceStamped& message,
                          std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const nav_msgs::Odometry& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const nav_msgs::Path& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const tf2_msgs::TFMessage& message, std::vector<std::uint8_t>& out);
// A tf2_msgs/TFMessage with this one transform.
std::size_t cdr_serialize(const geometry_msgs::TransformStamped& message,
                          std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const diagnostic_msgs::DiagnosticArray& message,
                          std::vector<std::uint8_t>& out);

// Pieces of the messages, for payloads put together elsewhere (cdr_serialize_path).
void cdr_write(CdrWriter& writer, const ros::Time& time);
void cdr_write(CdrWriter& writer, const std_msgs::Header& header);

// Transcodes whole geometry_msgs/PoseStamped records from their ROS 1 wire form (uint32 seq,
// uint32 sec, uint32 nsec, uint32 length and the bytes of frame_id, 7 float64) and returns how
// many there were. Throws std::invalid_argument when the bytes do not end with a whole record.
std::size_t cdr_write_ros1_pose_stamped_records(CdrWriter& writer, const std::uint8_t* data,
                                                std::size_t size);

// A nav_msgs/Path whose poses are held as ROS 1 wire bytes: `poses` has size() and
// for_each_piece(write), which calls write(const std::uint8_t*, std::size_t) with the bytes of
// whole geometry_msgs/PoseStamped records, oldest first (orvex::PathPoses; see
// capped_path_cdr.h). Throws std::invalid_argument when the pieces hold another number of poses
// than size() says; `out` is then as it was.
template <typename Poses>
std::size_t cdr_serialize_path(const std_msgs::Header& header, const Poses& poses,
                               std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    try {
        CdrWriter writer(out);
        cdr_write(writer, header);
        writer.write_sequence_length(poses.size());
        std::size_t written = 0;
        poses.for_each_piece([&writer, &written](const std::uint8_t* data, std::size_t size) {
            written += cdr_write_ros1_pose_stamped_records(writer, data, size);
        });
        if (written != poses.size()) {
            throw std::invalid_argument("path pieces hold another number of poses than announced");
        }
        return writer.finish();
    } catch (...) {
        out.resize(start);  // no partial payload left behind
        throw;
    }
}

}  // namespace orvex
