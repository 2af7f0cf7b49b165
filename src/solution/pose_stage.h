#pragma once

#include <cstddef>
#include <ostream>
#include <string>

#include "msg/capped_path.h"
#include "msg/messages.h"
#include "settings/settings.h"
#include "solution/solution_messages.h"

namespace orvex {

// What one solution yields in east-north-up, each present only when its conditions hold.
struct PoseOutputs {
    bool has_pose = false;  // position finite
    msg::PoseWithCovarianceStamped pose;
    bool has_transform = false;  // position and attitude finite
    msg::TransformStamped transform;
    bool has_odom = false;  // position and attitude finite
    msg::Odometry odom;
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

    const msg::CappedPath& path() const { return path_; }
    bool initial_position_set() const { return initial_position_set_; }
    const Vec3& initial_position() const { return initial_position_; }

private:
    void append_to_path(const msg::PoseWithCovarianceStamped& pose);

    const Settings& settings_;
    bool keeps_path_;   // /path is sent
    bool builds_odom_;  // /odom is sent
    Vec3 initial_position_{};
    bool initial_position_set_ = false;
    msg::CappedPath path_;
};

}  // namespace orvex
