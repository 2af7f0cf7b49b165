#pragma once

#include "msg/messages.h"
#include "solution/conversions.h"
#include "ubx/solution_record.h"

namespace orvex {

// Frame names of the solution topics.
inline constexpr const char* kWorldFrame = "world";
inline constexpr const char* kMapFrame = "map";
inline constexpr const char* kBaseLinkFrame = "base_link";
inline constexpr const char* kTowSource = "orvex tow";

// Values computed once per solution and shared by every message built from it.
struct CallContext {
    msg::Time stamp_now;  // host clock when processing began
    msg::Time stamp_tow;  // time of week taken as seconds after the ROS time origin
    msg::Time stamp;      // what headers carry: stamp_tow or stamp_now
    Vec3 att_rad{};       // heading, pitch, roll
    Vec3 att_sd_rad{};
    Vec3 rate_rad{};  // angular rate about north, east, down
    bool pos_ok = false;
    bool att_ok = false;
    bool pos_sd_ok = false;
    bool att_sd_ok = false;
    bool rate_ok = false;
};

// Largest time of week a ROS time can hold.
inline constexpr double kMaxTow = 4294967295.0;

// True when tow can be a ROS time: finite and within [0, kMaxTow].
bool tow_is_valid(double tow);

// The call context of one solution; tow must be valid.
CallContext make_call_context(const SolutionRecord& record, bool use_original_timestamps,
                              const msg::Time& now);

// The seventeen standard messages plus the angular rate and the reference station.
struct StandardMessages {
    msg::UInt8 id;
    msg::UInt16 week;
    msg::PointStamped pos;
    msg::PointStamped pos_llh;
    msg::PointStamped pos_xyz;
    msg::TimeReference tow;
    msg::PointStamped att_euler;
    msg::UInt8 att_state;
    msg::UInt8 rtk_state;
    msg::UInt8 num_sats;
    msg::Bool imu_calibrated;
    msg::Vector3Stamped vel;
    msg::Vector3Stamped acc;
    msg::PointStamped pos_stddev;
    msg::PointStamped vel_stddev;
    msg::PointStamped att_euler_stddev;
    msg::PointStamped accuracy;
    msg::Vector3Stamped ang_rate;
    msg::PointStamped pos_reference_station;
};

// Fills every message of StandardMessages from the record. Values are copied as they come:
// NaN and infinities are not filtered here.
void build_standard_messages(const SolutionRecord& record, const CallContext& context,
                             StandardMessages& out);

}  // namespace orvex
