#pragma once

#include <geometry_msgs/PointStamped.h>
#include <geometry_msgs/Vector3Stamped.h>
#include <ros/time.h>
#include <sensor_msgs/TimeReference.h>
#include <std_msgs/Bool.h>
#include <std_msgs/UInt16.h>
#include <std_msgs/UInt8.h>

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
    ros::Time stamp_now;  // host clock when processing began
    ros::Time stamp_tow;  // time of week taken as seconds after the ROS time origin
    ros::Time stamp;      // what headers carry: stamp_tow or stamp_now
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
                              const ros::Time& now);

// The seventeen standard messages plus the angular rate and the reference station.
struct StandardMessages {
    std_msgs::UInt8 id;
    std_msgs::UInt16 week;
    geometry_msgs::PointStamped pos;
    geometry_msgs::PointStamped pos_llh;
    geometry_msgs::PointStamped pos_xyz;
    sensor_msgs::TimeReference tow;
    geometry_msgs::PointStamped att_euler;
    std_msgs::UInt8 att_state;
    std_msgs::UInt8 rtk_state;
    std_msgs::UInt8 num_sats;
    std_msgs::Bool imu_calibrated;
    geometry_msgs::Vector3Stamped vel;
    geometry_msgs::Vector3Stamped acc;
    geometry_msgs::PointStamped pos_stddev;
    geometry_msgs::PointStamped vel_stddev;
    geometry_msgs::PointStamped att_euler_stddev;
    geometry_msgs::PointStamped accuracy;
    geometry_msgs::Vector3Stamped ang_rate;
    geometry_msgs::PointStamped pos_reference_station;
};

// Fills every message of StandardMessages from the record. Values are copied as they come:
// NaN and infinities are not filtered here.
void build_standard_messages(const SolutionRecord& record, const CallContext& context,
                             StandardMessages& out);

}  // namespace orvex
