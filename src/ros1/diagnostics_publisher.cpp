/*
 * Advertises /diagnostics once under its unprefixed topic-table name, and publishes through it
 * only while that advertisement exists and ROS runs.
 */
#include "ros1/diagnostics_publisher.h"

#include <ros/ros.h>

#include <string>

#include "ros1/ros1_message_traits.h"
#include "solution/topics.h"

namespace orvex {

DiagnosticsPublisher::DiagnosticsPublisher() {
    const TopicSpec& topic = topic_spec(TopicId::kDiagnostics);  // never prefixed
    publisher_ = node_.advertise<msg::DiagnosticArray>(std::string(topic.suffix),
                                                       topic.queue_size.value_or(1), topic.latched);
    // If ROS stopped while advertising, resetting to an empty publisher makes advertised() report
    // false and publish() do nothing.
    if (!ros::ok()) {
        publisher_ = ros::Publisher();
    }
}

void DiagnosticsPublisher::publish(const msg::DiagnosticArray& message) const {
    if (publisher_ && ros::ok()) {
        publisher_.publish(message);
    }
}

}  // namespace orvex
