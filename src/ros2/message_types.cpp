/*
 * Maps ROS 2 message type names of the form pkg/msg/Type to Cyclone topic descriptors and to DDS
 * type names. A fixed table pairs each ROS name with its descriptor. find_message_type searches
 * that table, and message_types_begin/end expose it for iteration. ParticipantEntitiesInfo has two
 * layouts under one ROS name: the table holds one, a separate entry holds the jazzy one, and
 * participant_entities_info_type picks between them by distribution. dds_type_name derives the
 * DDS-side name from the ROS name alone, without consulting the table.
 */
#include "ros2/message_types.h"

#include <algorithm>
#include <iterator>

#include "builtin_interfaces/msg/Time.h"
#include "diagnostic_msgs/msg/DiagnosticArray.h"
#include "diagnostic_msgs/msg/DiagnosticStatus.h"
#include "diagnostic_msgs/msg/KeyValue.h"
#include "geometry_msgs/msg/Point.h"
#include "geometry_msgs/msg/PointStamped.h"
#include "geometry_msgs/msg/Pose.h"
#include "geometry_msgs/msg/PoseStamped.h"
#include "geometry_msgs/msg/PoseWithCovariance.h"
#include "geometry_msgs/msg/PoseWithCovarianceStamped.h"
#include "geometry_msgs/msg/Quaternion.h"
#include "geometry_msgs/msg/Transform.h"
#include "geometry_msgs/msg/TransformStamped.h"
#include "geometry_msgs/msg/Twist.h"
#include "geometry_msgs/msg/TwistWithCovariance.h"
#include "geometry_msgs/msg/Vector3.h"
#include "geometry_msgs/msg/Vector3Stamped.h"
#include "nav_msgs/msg/Odometry.h"
#include "nav_msgs/msg/Path.h"
#include "rmw_dds_common/msg/Gid.h"
#include "rmw_dds_common/msg/NodeEntitiesInfo.h"
#include "rmw_dds_common/msg/ParticipantEntitiesInfo.h"
#include "rmw_dds_common/msg/jazzy/ParticipantEntitiesInfo.h"
#include "sensor_msgs/msg/Imu.h"
#include "sensor_msgs/msg/NavSatFix.h"
#include "sensor_msgs/msg/NavSatStatus.h"
#include "sensor_msgs/msg/TimeReference.h"
#include "std_msgs/msg/Bool.h"
#include "std_msgs/msg/Header.h"
#include "std_msgs/msg/UInt16.h"
#include "std_msgs/msg/UInt8.h"
#include "tf2_msgs/msg/TFMessage.h"

namespace orvex::dds {

namespace {

// Each ROS name appears once here, so a lookup by name is unambiguous. The jazzy
// ParticipantEntitiesInfo is kept out so that a lookup of that name yields this table's layout.
const MessageType kMessageTypes[] = {
    {"builtin_interfaces/msg/Time", &builtin_interfaces_msg_dds__Time__desc},
    {"diagnostic_msgs/msg/DiagnosticArray", &diagnostic_msgs_msg_dds__DiagnosticArray__desc},
    {"diagnostic_msgs/msg/DiagnosticStatus", &diagnostic_msgs_msg_dds__DiagnosticStatus__desc},
    {"diagnostic_msgs/msg/KeyValue", &diagnostic_msgs_msg_dds__KeyValue__desc},
    {"geometry_msgs/msg/Point", &geometry_msgs_msg_dds__Point__desc},
    {"geometry_msgs/msg/PointStamped", &geometry_msgs_msg_dds__PointStamped__desc},
    {"geometry_msgs/msg/Pose", &geometry_msgs_msg_dds__Pose__desc},
    {"geometry_msgs/msg/PoseStamped", &geometry_msgs_msg_dds__PoseStamped__desc},
    {"geometry_msgs/msg/PoseWithCovariance", &geometry_msgs_msg_dds__PoseWithCovariance__desc},
    {"geometry_msgs/msg/PoseWithCovarianceStamped",
     &geometry_msgs_msg_dds__PoseWithCovarianceStamped__desc},
    {"geometry_msgs/msg/Quaternion", &geometry_msgs_msg_dds__Quaternion__desc},
    {"geometry_msgs/msg/Transform", &geometry_msgs_msg_dds__Transform__desc},
    {"geometry_msgs/msg/TransformStamped", &geometry_msgs_msg_dds__TransformStamped__desc},
    {"geometry_msgs/msg/Twist", &geometry_msgs_msg_dds__Twist__desc},
    {"geometry_msgs/msg/TwistWithCovariance", &geometry_msgs_msg_dds__TwistWithCovariance__desc},
    {"geometry_msgs/msg/Vector3", &geometry_msgs_msg_dds__Vector3__desc},
    {"geometry_msgs/msg/Vector3Stamped", &geometry_msgs_msg_dds__Vector3Stamped__desc},
    {"nav_msgs/msg/Odometry", &nav_msgs_msg_dds__Odometry__desc},
    {"nav_msgs/msg/Path", &nav_msgs_msg_dds__Path__desc},
    {"rmw_dds_common/msg/Gid", &rmw_dds_common_msg_dds__Gid__desc},
    {"rmw_dds_common/msg/NodeEntitiesInfo", &rmw_dds_common_msg_dds__NodeEntitiesInfo__desc},
    {"rmw_dds_common/msg/ParticipantEntitiesInfo",
     &rmw_dds_common_msg_dds__ParticipantEntitiesInfo__desc},
    {"sensor_msgs/msg/Imu", &sensor_msgs_msg_dds__Imu__desc},
    {"sensor_msgs/msg/NavSatFix", &sensor_msgs_msg_dds__NavSatFix__desc},
    {"sensor_msgs/msg/NavSatStatus", &sensor_msgs_msg_dds__NavSatStatus__desc},
    {"sensor_msgs/msg/TimeReference", &sensor_msgs_msg_dds__TimeReference__desc},
    {"std_msgs/msg/Bool", &std_msgs_msg_dds__Bool__desc},
    {"std_msgs/msg/Header", &std_msgs_msg_dds__Header__desc},
    {"std_msgs/msg/UInt16", &std_msgs_msg_dds__UInt16__desc},
    {"std_msgs/msg/UInt8", &std_msgs_msg_dds__UInt8__desc},
    {"tf2_msgs/msg/TFMessage", &tf2_msgs_msg_dds__TFMessage__desc},
};

// Shares its ROS name with a table entry, so only participant_entities_info_type reaches it;
// find_message_type and the begin/end range never return it.
const MessageType kJazzyParticipantEntitiesInfo = {
    "rmw_dds_common/msg/ParticipantEntitiesInfo",
    &rmw_dds_common_msg_dds__jazzy_ParticipantEntitiesInfo__desc};

}  // namespace

std::string dds_type_name(std::string_view ros_name) {
    constexpr std::string_view kInfix = "/msg/";
    // Only the first occurrence of /msg/ is used to split the name into package and type.
    const auto infix = ros_name.find(kInfix);
    const auto type_start = infix + kInfix.size();
    // Refused cases: no /msg/ at all, an empty package ("/msg/Foo"), an empty type ("pkg/msg/"), a
    // slash inside the type ("pkg/msg/a/B"), and a slash inside the package ("a/b/msg/C").
    if (infix == std::string_view::npos || infix == 0 || type_start == ros_name.size() ||
        ros_name.find('/', type_start) != std::string_view::npos ||
        ros_name.substr(0, infix).find('/') != std::string_view::npos) {
        throw DdsError("not a ROS 2 message type name (pkg/msg/Type): \"" + std::string(ros_name) +
                       "\"");
    }
    // For example, std_msgs/msg/Bool has infix 8 and type_start 13, which gives
    // std_msgs::msg::dds_::Bool_.
    return std::string(ros_name.substr(0, infix)) +
           "::msg::dds_::" + std::string(ros_name.substr(type_start)) + "_";
}

const MessageType* find_message_type(std::string_view ros_name) {
    // A linear scan that compares whole names exactly; a name not in the table gives nullptr
    // rather than an exception.
    const auto* found = std::find_if(std::begin(kMessageTypes), std::end(kMessageTypes),
                                     [&](const MessageType& t) { return t.ros_name == ros_name; });
    return found == std::end(kMessageTypes) ? nullptr : found;
}

// A half-open range over the table for callers that list every known type; the jazzy entry is not
// in it.
const MessageType* message_types_begin() { return std::begin(kMessageTypes); }
const MessageType* message_types_end() { return std::end(kMessageTypes); }

const MessageType& participant_entities_info_type(RosDistribution distribution) {
    if (distribution == RosDistribution::kJazzy) {
        return kJazzyParticipantEntitiesInfo;
    }
    // Looked up once, on the first non-jazzy call, and kept for later calls; the name is in
    // kMessageTypes, so the pointer is not null. Every distribution other than kJazzy gets this
    // layout.
    static const MessageType* const humble =
        find_message_type("rmw_dds_common/msg/ParticipantEntitiesInfo");
    return *humble;
}

}  // namespace orvex::dds
