#pragma once

#include <ros/publisher.h>

namespace orvex {

// Program-wide publisher objects of the sensor_msgs topics that ROS users of GNSS/INS drivers
// expect, named after their topic's suffix. Empty unless their option is given; replaced on
// every connection like the solution publishers.
struct SensorPublishers {
    ros::Publisher fix;  // sensor_msgs/NavSatFix
    ros::Publisher imu;  // sensor_msgs/Imu
};

extern SensorPublishers g_sensor_publishers;

}  // namespace orvex
