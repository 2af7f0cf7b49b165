#pragma once

#include <map>
#include <optional>
#include <string>

namespace orvex {

// QoS policies that parameters "qos_overrides.<topic>.publisher.<policy>" set for one topic,
// checked already: reliability "reliable", "best_effort" or "system_default", durability
// "volatile", "transient_local" or "system_default", history "keep_last", "keep_all" or
// "system_default", depth 0 or more.
struct Ros2QosOverride {
    std::optional<std::string> reliability;
    std::optional<std::string> durability;
    std::optional<std::string> history;
    std::optional<long long> depth;
};

// Program-wide settings, shared by the live node and the offline converter: filled once by the
// option reader before first use and only read afterwards.
struct Settings {
    std::string remote_ip = "127.0.0.1";
    int remote_port = 6001;
    int reconnection_delay = 5;  // seconds
    std::string topic_prefix = "/orvex/solution";
    int publisher_queue_size = 1;
    bool use_original_timestamps = false;
    std::string pose_enu_frame = "map";
    std::string published_frame = "base_link";
    bool remove_pos_offset = false;
    bool publish_to_tf = false;
    bool publish_path = false;
    int path_max_length = 10000;  // poses kept on /path; 0 keeps every pose
    bool publish_ref_station = false;
    bool decode_extension = false;  // set by publish_ref_station and enable_odom
    bool odom_only = false;
    bool pose_only = false;
    bool enable_odom = false;
    bool enable_pose = false;
    bool odom_twist_covariance = false;  // /odom linear twist covariance from /vel_stddev
    int customer_code = 0;               // from the configuration file

    // Messages that ROS users of GNSS/INS drivers expect; each off unless its option is given.
    bool publish_navsatfix = false;
    std::string navsatfix_frame = "gnss";
    bool publish_imu = false;  // sets decode_extension: the angular rate is in the extension
    bool publish_diagnostics = false;
    int diagnostics_min_rate = 5;    // Hz; a lower solution rate is a warning
    int diagnostics_max_rate = 250;  // Hz; a higher solution rate is a warning
    bool use_gnss_time = false;      // stamp headers with UTC from week and tow
    int leap_seconds = 18;           // GPS time minus UTC
    std::string record_raw;          // file that every received byte is appended to; "" none
    bool ros2 = false;               // the ROS 1 node publishes on ROS 2 (DDS) as well
    std::string ros2_distro;  // "humble" or "jazzy": announce the node to ROS 2 tools; "" none
    // By fully qualified ROS 2 topic name; from ROS 2 parameters.
    std::map<std::string, Ros2QosOverride> ros2_qos_overrides;
};

}  // namespace orvex
