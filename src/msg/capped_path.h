#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "msg/messages.h"

namespace orvex::msg {

// One pose of /path: the stamp of its solution and the pose; the frame is the path's.
struct PathPose {
    Time stamp;
    Pose pose;
};

// The poses of /path, oldest first, at most `capacity` of them (0: no limit), in a ring: at the
// cap the newest pose overwrites the oldest without moving the others. Each goes out as a
// geometry_msgs/PoseStamped with seq 0, its stamp and the frame_id fixed at construction.
class PathPoses {
public:
    PathPoses(std::string frame_id, std::size_t capacity)
        : frame_id_(std::move(frame_id)), capacity_(capacity) {}

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const std::string& frame_id() const { return frame_id_; }

    // Pose `index` counted from the oldest, as it goes out; index < size().
    PoseStamped operator[](std::size_t index) const {
        const PathPose& held = poses_[(first_ + index) % poses_.size()];
        PoseStamped stamped;
        stamped.header.stamp = held.stamp;
        stamped.header.frame_id = frame_id_;
        stamped.pose = held.pose;
        return stamped;
    }
    PoseStamped front() const { return (*this)[0]; }
    PoseStamped back() const { return (*this)[count_ - 1]; }

    void push_back(const Time& stamp, const Pose& pose) {
        if (capacity_ == 0 || count_ < capacity_) {
            // Still growing: the ring has not wrapped yet, the new pose goes at the end.
            poses_.push_back(PathPose{stamp, pose});
            ++count_;
        } else {
            // At the cap: the newest pose takes the slot of the oldest.
            poses_[first_] = PathPose{stamp, pose};
            first_ = (first_ + 1) % capacity_;
        }
    }

    // Calls write(const PathPose* poses, std::size_t count) with the poses, oldest first, in at
    // most two pieces.
    template <typename Write>
    void for_each_piece(Write&& write) const {
        const std::size_t first_piece = std::min(count_, poses_.size() - first_);
        if (first_piece > 0) {
            write(poses_.data() + first_, first_piece);
        }
        if (count_ > first_piece) {
            write(poses_.data(), count_ - first_piece);
        }
    }

private:
    std::string frame_id_;
    std::size_t capacity_;
    std::vector<PathPose> poses_;  // grows to capacity_, then wraps
    std::size_t first_ = 0;        // slot of the oldest pose
    std::size_t count_ = 0;
};

// /path as it goes out: a nav_msgs/Path whose poses are held in a ring.
struct CappedPath {
    Header header;
    PathPoses poses;
};

}  // namespace orvex::msg
