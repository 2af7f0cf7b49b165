#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <geometry_msgs/PoseStamped.h>
#include <geometry_msgs/PoseWithCovarianceStamped.h>
#include <geometry_msgs/TransformStamped.h>
#include <nav_msgs/Odometry.h>
#include <nav_msgs/Path.h>
#include <ros/message_traits.h>
#include <ros/serialization.h>

#include "settings/settings.h"
#include "solution/solution_messages.h"

namespace orvex {

// What one solution yields in east-north-up, each present only when its conditions hold.
struct PoseOutputs {
    bool has_pose = false;  // position finite
    geometry_msgs::PoseWithCovarianceStamped pose;
    bool has_transform = false;  // position and attitude finite
    geometry_msgs::TransformStamped transform;
    bool has_odom = false;  // position and attitude finite
    nav_msgs::Odometry odom;
};

// The poses of /path, oldest first, at most `capacity` of them (0: no limit). Each is held as
// the bytes of its geometry_msgs/PoseStamped on the wire, in a ring: at the cap the newest
// pose overwrites the oldest without moving the others, and sending the path copies bytes.
// Every pose has the header (seq 0, its stamp, frame_id); frame_id is fixed at construction.
class PathPoses {
public:
    PathPoses(std::string frame_id, std::size_t capacity);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Pose `index` counted from the oldest; index < size().
    geometry_msgs::PoseStamped operator[](std::size_t index) const;
    geometry_msgs::PoseStamped front() const { return (*this)[0]; }
    geometry_msgs::PoseStamped back() const { return (*this)[count_ - 1]; }

    void push_back(const ros::Time& stamp, const geometry_msgs::Pose& pose);

    // Size of one pose on the wire.
    std::size_t pose_size() const { return pose_size_; }
    // Calls write(data, size) with the poses' bytes, oldest first, in at most two pieces.
    template <typename Write>
    void for_each_piece(Write&& write) const {
        const std::size_t oldest = first_ * pose_size_;
        const std::size_t total = count_ * pose_size_;
        const std::size_t first_piece = std::min(total, bytes_.size() - oldest);
        if (first_piece > 0) {
            write(bytes_.data() + oldest, first_piece);
        }
        if (total > first_piece) {
            write(bytes_.data(), total - first_piece);
        }
    }

private:
    std::string frame_id_;
    std::size_t capacity_;
    std::size_t pose_size_;
    std::vector<std::uint8_t> bytes_;  // grows to capacity * pose_size_, then wraps
    std::size_t first_ = 0;            // slot of the oldest pose
    std::size_t count_ = 0;
};

// The path as /path carries it: a nav_msgs/Path on the wire (see the serializer below), so
// that it is published through the /path publisher like the message type itself.
struct CappedPath {
    std_msgs::Header header;
    PathPoses poses;
};

// The ENU pose, tf transform, path and odometry of the solution stream. Keeps the initial
// position and the path for the life of the process (not reset on reconnection).
class PoseStage {
public:
    explicit PoseStage(const Settings& settings);

    // Builds the outputs of one solution; appends to the path when the position is finite and
    // the path is wanted. Prints the initial-position lines once when the offset is removed.
    void process(const SolutionRecord& record, const CallContext& context, PoseOutputs& out,
                 std::ostream& console);

    const CappedPath& path() const { return path_; }
    bool initial_position_set() const { return initial_position_set_; }
    const Vec3& initial_position() const { return initial_position_; }

private:
    void append_to_path(const geometry_msgs::PoseWithCovarianceStamped& pose);

    const Settings& settings_;
    bool keeps_path_;   // /path is sent
    bool builds_odom_;  // /odom is sent
    Vec3 initial_position_{};
    bool initial_position_set_ = false;
    CappedPath path_;
};

}  // namespace orvex

// CappedPath goes out as a nav_msgs/Path: same type name, checksum, definition and header, same
// bytes.
namespace ros {
namespace message_traits {

template <>
struct HasHeader<orvex::CappedPath> : TrueType {};

template <>
struct MD5Sum<orvex::CappedPath> {
    static const char* value() { return MD5Sum<nav_msgs::Path>::value(); }
    static const char* value(const orvex::CappedPath& /*path*/) { return value(); }
};

template <>
struct DataType<orvex::CappedPath> {
    static const char* value() { return DataType<nav_msgs::Path>::value(); }
    static const char* value(const orvex::CappedPath& /*path*/) { return value(); }
};

template <>
struct Definition<orvex::CappedPath> {
    static const char* value() { return Definition<nav_msgs::Path>::value(); }
    static const char* value(const orvex::CappedPath& /*path*/) { return value(); }
};

}  // namespace message_traits

namespace serialization {

template <>
struct Serializer<orvex::CappedPath> {
    template <typename Stream>
    static void write(Stream& stream, const orvex::CappedPath& path) {
        stream.next(path.header);
        stream.next(static_cast<std::uint32_t>(path.poses.size()));
        path.poses.for_each_piece([&stream](const std::uint8_t* data, std::size_t size) {
            std::memcpy(stream.advance(static_cast<std::uint32_t>(size)), data, size);
        });
    }

    static std::uint32_t serializedLength(const orvex::CappedPath& path) {
        return static_cast<std::uint32_t>(serializationLength(path.header) + 4 +
                                          path.poses.size() * path.poses.pose_size());
    }
};

}  // namespace serialization
}  // namespace ros
