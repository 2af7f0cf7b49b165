#pragma once

// /path as ROS 2 CDR: orvex::CappedPath goes out as nav_msgs/Path, its poses transcoded from the
// ROS 1 bytes its ring holds. Header-only, so that orvex_cdr itself needs nothing of the
// solution library; whoever includes this links it anyway.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cdr/cdr_messages.h"
#include "cdr/ros2_types.h"
#include "solution/pose_stage.h"

namespace orvex {

inline std::size_t cdr_serialize(const CappedPath& path, std::vector<std::uint8_t>& out) {
    return cdr_serialize_path(path.header, path.poses, out);
}

template <>
struct Ros2TypeOf<CappedPath> {
    static constexpr Ros2Type value = Ros2Type::kPath;
};

}  // namespace orvex
