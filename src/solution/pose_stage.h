#pragma once

#include <cstddef>
#include <ostream>

#include <geometry_msgs/PoseWithCovarianceStamped.h>
#include <geometry_msgs/TransformStamped.h>
#include <nav_msgs/Odometry.h>
#include <nav_msgs/Path.h>

#include "node/settings.h"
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

// The ENU pose, tf transform, path and odometry of the solution stream. Keeps the initial
// position and the path for the life of the process (not reset on reconnection).
class PoseStage {
public:
    explicit PoseStage(const Settings& settings) : settings_(settings) {}

    // Builds the outputs of one solution; appends to the path when the position is finite and
    // the path is wanted. Prints the initial-position lines once when the offset is removed.
    void process(const SolutionRecord& record, const CallContext& context, PoseOutputs& out,
                 std::ostream& console);

    const nav_msgs::Path& path() const { return path_; }
    bool initial_position_set() const { return initial_position_set_; }
    const Vec3& initial_position() const { return initial_position_; }

private:
    void append_to_path(const geometry_msgs::PoseWithCovarianceStamped& pose);

    const Settings& settings_;
    Vec3 initial_position_{};
    bool initial_position_set_ = false;
    nav_msgs::Path path_;
};

}  // namespace orvex
