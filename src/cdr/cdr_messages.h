#pragma once

// The messages of this system (msg/) as ROS 2 CDR payloads (see cdr_writer.h for the encoding).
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

std::size_t cdr_serialize(const msg::UInt8& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const msg::UInt16& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const msg::Bool& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const msg::PointStamped& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const msg::Vector3Stamped& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const msg::TimeReference& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const msg::NavSatFix& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const msg::Imu& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const msg::PoseWithCovarianceStamped& message,
                          std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const msg::Odometry& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const msg::Path& message, std::vector<std::uint8_t>& out);
// The path as a nav_msgs/Path, every pose stamped as its solution in the path's frame.
std::size_t cdr_serialize(const msg::CappedPath& path, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const msg::TFMessage& message, std::vector<std::uint8_t>& out);
// A tf2_msgs/TFMessage with this one transform.
std::size_t cdr_serialize(const msg::TransformStamped& message, std::vector<std::uint8_t>& out);
std::size_t cdr_serialize(const msg::DiagnosticArray& message, std::vector<std::uint8_t>& out);

// Pieces of the messages, for payloads put together elsewhere.
void cdr_write(CdrWriter& writer, const msg::Time& time);
void cdr_write(CdrWriter& writer, const msg::Header& header);

}  // namespace orvex
