// The pose stage keeps /path in a ring of poses. On the wire, ROS 1's and ROS 2's, it must be
// byte for byte the nav_msgs/Path that a plain list of poses, capped by dropping the oldest, gives.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "cdr/cdr_messages.h"
#include "msg/messages.h"
#include "ros1wire/ros1_serialization.h"
#include "settings/settings.h"
#include "solution/pose_stage.h"
#include "solution/solution_messages.h"

namespace orvex {
namespace {

// Serialises into a fresh buffer so that the ring-backed path's CDR bytes can be compared whole
// with those of the plain list. The overload below does the same for msg::Path.
std::vector<std::uint8_t> cdr(const msg::CappedPath& path) {
    std::vector<std::uint8_t> out;
    cdr_serialize(path, out);
    return out;
}

std::vector<std::uint8_t> cdr(const msg::Path& path) {
    std::vector<std::uint8_t> out;
    cdr_serialize(path, out);
    return out;
}

TEST(PathRing, SameBytesAsACappedListOfPoses) {
    struct Case {
        int cap;
        std::string frame;
    };
    // Cap 0 is the uncapped case, because the model's check below never drops a pose then. 240
    // solutions exceed every positive cap, so each of those cases fills the ring and wraps it (cap
    // 100 after the 100th solution). The frames cover an empty name and a long one.
    const Case cases[] = {{0, "map"},
                          {1, "map"},
                          {2, ""},
                          {3, "odom"},
                          {7, "a_frame_name_longer_than_any_small_string_buffer"},
                          {100, "map"}};
    for (const Case& c : cases) {
        Settings s;
        s.publish_path = true;
        s.path_max_length = c.cap;
        s.pose_enu_frame = c.frame;
        PoseStage stage(s);
        msg::Path expected;
        std::ostringstream console;
        PoseOutputs out;
        for (int i = 0; i < 240; ++i) {
            SolutionRecord r;
            r.tow = 100.0 + i * 0.1;
            r.pos = {1.0 * i, -0.5 * i, 0.25 * i};
            r.att_euler = {i * 1.5, 0.5, -0.25};
            CallContext context;
            // Stamp and pose change with i, so every pose serialises differently. A pose kept out
            // of order or in the wrong slot therefore changes the bytes.
            context.stamp = msg::Time(1700000000U + static_cast<std::uint32_t>(i), 1000U * i);
            context.pos_ok = true;
            context.att_ok = true;
            context.att_rad = {r.att_euler[0] * kDegToRad, r.att_euler[1] * kDegToRad,
                               r.att_euler[2] * kDegToRad};
            stage.process(r, context, out, console);

            // The model: append, then drop the oldest beyond the cap.
            msg::PoseStamped pose;
            // The expected pose is copied from the stage's own output. Only how the path keeps
            // poses is under test, not how a pose is computed.
            pose.header = out.pose.header;
            pose.pose = out.pose.pose.pose;
            expected.header = out.pose.header;
            expected.poses.push_back(pose);
            // For cap 3, after five solutions this leaves poses 2, 3 and 4, oldest first.
            if (c.cap > 0 && expected.poses.size() > static_cast<std::size_t>(c.cap)) {
                expected.poses.erase(expected.poses.begin());
            }

            const std::string where = "cap " + std::to_string(c.cap) + ", frame \"" + c.frame +
                                      "\", solution " + std::to_string(i);
            ASSERT_EQ(ros1wire::serialize(stage.path()), ros1wire::serialize(expected)) << where;
            ASSERT_EQ(cdr(stage.path()), cdr(expected)) << where;
            const msg::PathPoses& poses = stage.path().poses;
            ASSERT_EQ(poses.size(), expected.poses.size()) << where;
            // A stride of 1 + size/5 samples about five poses: at size 100 it visits 0, 21, 42, 63
            // and 84. The check after the loop adds the newest.
            for (std::size_t k = 0; k < poses.size(); k += 1 + poses.size() / 5) {
                EXPECT_EQ(ros1wire::serialize(poses[k]), ros1wire::serialize(expected.poses[k]))
                    << where << ", pose " << k;
            }
            EXPECT_EQ(ros1wire::serialize(poses.back()), ros1wire::serialize(expected.poses.back()))
                << where;
        }
    }
}

}  // namespace
}  // namespace orvex
