#pragma once

// The ROS 2 names and message definitions of the types this system sends.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "msg/capped_path.h"
#include "msg/messages.h"

namespace orvex {

// The ROS 2 message types that go out.
enum class Ros2Type : std::uint8_t {
    kUInt8,
    kUInt16,
    kBool,
    kPointStamped,
    kVector3Stamped,
    kTimeReference,
    kNavSatFix,
    kImu,
    kPoseWithCovarianceStamped,
    kOdometry,
    kPath,
    kTfMessage,
    kDiagnosticArray,
};
inline constexpr std::size_t kRos2TypeCount = 13;

// Schema encoding of `definition` and message encoding of the payloads, as MCAP names them.
inline constexpr std::string_view kRos2MsgSchemaEncoding = "ros2msg";
inline constexpr std::string_view kCdrMessageEncoding = "cdr";

struct Ros2TypeInfo {
    std::string_view name;        // "sensor_msgs/msg/NavSatFix"
    std::string_view dds_name;    // "sensor_msgs::msg::dds_::NavSatFix_", the DDS topic type
    std::string_view definition;  // full ros2msg text, as rosbag2's MCAP storage writes it
};

// The definition is the type's ROS 2 Humble .msg file, verbatim with its comments, then for each
// type it depends on, once, depth first in sorted order of the names as the .msg files write
// them: "\n", a line of 80 '=', "MSG: pkg/Type" and that type's .msg file (the form of
// rosbag2_storage_mcap's MessageDefinitionCache::get_full_text, Humble, and of rosbag2_cpp's
// LocalMessageDefinitionSource, Jazzy). The views stay valid for the life of the program.
const Ros2TypeInfo& ros2_type_info(Ros2Type type);

// Every type, in the order of Ros2Type.
const std::array<Ros2Type, kRos2TypeCount>& all_ros2_types();

// The ROS 2 Humble .msg file of one type ("builtin_interfaces/Time", "std_msgs/Header", ...,
// every type the definitions above contain), or an empty view for any other name.
std::string_view ros2_msg_file(std::string_view package_and_type);

// The ROS 2 type a ROS 1 message type goes out as; specialized for each type cdr_serialize
// takes.
template <typename Message>
struct Ros2TypeOf;

template <typename Message>
const Ros2TypeInfo& ros2_type_info() {
    return ros2_type_info(Ros2TypeOf<Message>::value);
}

template <>
struct Ros2TypeOf<msg::UInt8> {
    static constexpr Ros2Type value = Ros2Type::kUInt8;
};
template <>
struct Ros2TypeOf<msg::UInt16> {
    static constexpr Ros2Type value = Ros2Type::kUInt16;
};
template <>
struct Ros2TypeOf<msg::Bool> {
    static constexpr Ros2Type value = Ros2Type::kBool;
};
template <>
struct Ros2TypeOf<msg::PointStamped> {
    static constexpr Ros2Type value = Ros2Type::kPointStamped;
};
template <>
struct Ros2TypeOf<msg::Vector3Stamped> {
    static constexpr Ros2Type value = Ros2Type::kVector3Stamped;
};
template <>
struct Ros2TypeOf<msg::TimeReference> {
    static constexpr Ros2Type value = Ros2Type::kTimeReference;
};
template <>
struct Ros2TypeOf<msg::NavSatFix> {
    static constexpr Ros2Type value = Ros2Type::kNavSatFix;
};
template <>
struct Ros2TypeOf<msg::Imu> {
    static constexpr Ros2Type value = Ros2Type::kImu;
};
template <>
struct Ros2TypeOf<msg::PoseWithCovarianceStamped> {
    static constexpr Ros2Type value = Ros2Type::kPoseWithCovarianceStamped;
};
template <>
struct Ros2TypeOf<msg::Odometry> {
    static constexpr Ros2Type value = Ros2Type::kOdometry;
};
template <>
struct Ros2TypeOf<msg::CappedPath> {
    static constexpr Ros2Type value = Ros2Type::kPath;
};
template <>
struct Ros2TypeOf<msg::Path> {
    static constexpr Ros2Type value = Ros2Type::kPath;
};
template <>
struct Ros2TypeOf<msg::TFMessage> {
    static constexpr Ros2Type value = Ros2Type::kTfMessage;
};
// A single transform goes out on /tf as a TFMessage holding it, as a tf broadcaster sends it.
template <>
struct Ros2TypeOf<msg::TransformStamped> {
    static constexpr Ros2Type value = Ros2Type::kTfMessage;
};
template <>
struct Ros2TypeOf<msg::DiagnosticArray> {
    static constexpr Ros2Type value = Ros2Type::kDiagnosticArray;
};

}  // namespace orvex
