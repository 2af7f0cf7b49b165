#pragma once

#include <array>

#include <ros/publisher.h>

#include "solution/topics.h"

namespace orvex {

// The program-wide publisher objects, one per topic of the topic table. Empty until
// advertised; replaced on every connection. A topic that the running configuration does not
// advertise, and one that its own library sends (/diagnostics, /tf), keeps an empty publisher.
struct TopicPublishers {
    std::array<ros::Publisher, kTopicCount> by_topic;

    ros::Publisher& operator[](TopicId topic) { return by_topic[index_of(topic)]; }
    const ros::Publisher& operator[](TopicId topic) const { return by_topic[index_of(topic)]; }
};

extern TopicPublishers g_publishers;

}  // namespace orvex
