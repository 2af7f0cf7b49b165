#pragma once

#include "msg/capped_path.h"
#include "msg/messages.h"

namespace orvex::ros1wire {

// What ROS 1 knows of a message type beside its bytes: the name, the MD5 sum of its definition,
// whether it begins with a std_msgs/Header, and the full definition (dependencies included) that
// connection headers and bags carry.
struct Ros1TypeInfo {
    const char* datatype;
    const char* md5sum;
    bool has_header;
    const char* definition;
};

// Defined for every message type this system sends; msg::CappedPath is a nav_msgs/Path.
template <class Message>
const Ros1TypeInfo& ros1_type_info();

template <>
const Ros1TypeInfo& ros1_type_info<msg::UInt8>();
template <>
const Ros1TypeInfo& ros1_type_info<msg::UInt16>();
template <>
const Ros1TypeInfo& ros1_type_info<msg::Bool>();
template <>
const Ros1TypeInfo& ros1_type_info<msg::PointStamped>();
template <>
const Ros1TypeInfo& ros1_type_info<msg::Vector3Stamped>();
template <>
const Ros1TypeInfo& ros1_type_info<msg::TimeReference>();
template <>
const Ros1TypeInfo& ros1_type_info<msg::NavSatFix>();
template <>
const Ros1TypeInfo& ros1_type_info<msg::Imu>();
template <>
const Ros1TypeInfo& ros1_type_info<msg::PoseWithCovarianceStamped>();
template <>
const Ros1TypeInfo& ros1_type_info<msg::Odometry>();
template <>
const Ros1TypeInfo& ros1_type_info<msg::CappedPath>();
template <>
const Ros1TypeInfo& ros1_type_info<msg::TFMessage>();
template <>
const Ros1TypeInfo& ros1_type_info<msg::DiagnosticArray>();

}  // namespace orvex::ros1wire
