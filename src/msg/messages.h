#pragma once

// The messages this system sends, as plain data: the fields of the standard ROS message types
// it publishes, in their order on the ROS 1 wire, and nothing of any ROS. Each end serialises
// them its own way: ros1wire/ for ROS 1 publishers, bags and MCAP's ros1 profile, cdr/ for
// ROS 2, the converter's CSV writer for tables.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "msg/time.h"

namespace orvex::msg {

// std_msgs/Header.
struct Header {
    std::uint32_t seq = 0;
    Time stamp;
    std::string frame_id;
};

// std_msgs/Bool, std_msgs/UInt8, std_msgs/UInt16.
struct Bool {
    bool data = false;
};
struct UInt8 {
    std::uint8_t data = 0;
};
struct UInt16 {
    std::uint16_t data = 0;
};

// geometry_msgs/Point, Vector3 and Quaternion.
struct Point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
struct Vector3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};
struct Quaternion {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;
};

// geometry_msgs/PointStamped and Vector3Stamped.
struct PointStamped {
    Header header;
    Point point;
};
struct Vector3Stamped {
    Header header;
    Vector3 vector;
};

// sensor_msgs/TimeReference.
struct TimeReference {
    Header header;
    Time time_ref;
    std::string source;
};

// sensor_msgs/NavSatStatus and NavSatFix.
struct NavSatStatus {
    static constexpr std::int8_t kStatusNoFix = -1;
    static constexpr std::int8_t kStatusFix = 0;
    static constexpr std::uint16_t kServiceGps = 1;
    std::int8_t status = 0;
    std::uint16_t service = 0;
};
struct NavSatFix {
    static constexpr std::uint8_t kCovarianceTypeUnknown = 0;
    static constexpr std::uint8_t kCovarianceTypeDiagonalKnown = 2;
    Header header;
    NavSatStatus status;
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    std::array<double, 9> position_covariance{};
    std::uint8_t position_covariance_type = 0;
};

// sensor_msgs/Imu.
struct Imu {
    Header header;
    Quaternion orientation;
    std::array<double, 9> orientation_covariance{};
    Vector3 angular_velocity;
    std::array<double, 9> angular_velocity_covariance{};
    Vector3 linear_acceleration;
    std::array<double, 9> linear_acceleration_covariance{};
};

// geometry_msgs/Pose, PoseStamped, PoseWithCovariance and PoseWithCovarianceStamped.
struct Pose {
    Point position;
    Quaternion orientation;
};
struct PoseStamped {
    Header header;
    Pose pose;
};
struct PoseWithCovariance {
    Pose pose;
    std::array<double, 36> covariance{};
};
struct PoseWithCovarianceStamped {
    Header header;
    PoseWithCovariance pose;
};

// nav_msgs/Path with every pose as it is (the path this system sends is a CappedPath).
struct Path {
    Header header;
    std::vector<PoseStamped> poses;
};

// geometry_msgs/Twist and TwistWithCovariance; nav_msgs/Odometry.
struct Twist {
    Vector3 linear;
    Vector3 angular;
};
struct TwistWithCovariance {
    Twist twist;
    std::array<double, 36> covariance{};
};
struct Odometry {
    Header header;
    std::string child_frame_id;
    PoseWithCovariance pose;
    TwistWithCovariance twist;
};

// geometry_msgs/Transform and TransformStamped; tf2_msgs/TFMessage.
struct Transform {
    Vector3 translation;
    Quaternion rotation;
};
struct TransformStamped {
    Header header;
    std::string child_frame_id;
    Transform transform;
};
struct TFMessage {
    std::vector<TransformStamped> transforms;
};

// diagnostic_msgs/KeyValue, DiagnosticStatus and DiagnosticArray.
struct KeyValue {
    std::string key;
    std::string value;
};
struct DiagnosticStatus {
    static constexpr std::int8_t kOk = 0;
    static constexpr std::int8_t kWarn = 1;
    static constexpr std::int8_t kError = 2;
    static constexpr std::int8_t kStale = 3;
    std::int8_t level = 0;
    std::string name;
    std::string message;
    std::string hardware_id;
    std::vector<KeyValue> values;
};
struct DiagnosticArray {
    Header header;
    std::vector<DiagnosticStatus> status;
};

}  // namespace orvex::msg
