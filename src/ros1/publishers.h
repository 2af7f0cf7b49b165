#pragma once

#include <ros/publisher.h>

namespace orvex {

// The program-wide publisher objects, one per solution topic, named after the topic's
// suffix. Empty until advertised; replaced on every connection. A topic that the running
// configuration does not advertise keeps an empty publisher.
struct SolutionPublishers {
    ros::Publisher id;
    ros::Publisher week;
    ros::Publisher tow;
    ros::Publisher att_euler;
    ros::Publisher att_state;
    ros::Publisher rtk_state;
    ros::Publisher num_sats;
    ros::Publisher imu_calibrated;
    ros::Publisher pos;
    ros::Publisher pos_llh;
    ros::Publisher pos_xyz;
    ros::Publisher vel;
    ros::Publisher acc;
    ros::Publisher pos_stddev;
    ros::Publisher vel_stddev;
    ros::Publisher att_euler_stddev;
    ros::Publisher accuracy;
    ros::Publisher odom;
    ros::Publisher ang_rate;
    ros::Publisher pose_enu;
    ros::Publisher pos_reference_station;
    ros::Publisher path;
};

extern SolutionPublishers g_publishers;

}  // namespace orvex
