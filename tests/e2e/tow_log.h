#pragma once

// The /tow messages a test receives: what the tests compare with what the host sent.

#include <ros/ros.h>
#include <sensor_msgs/TimeReference.h>

#include <cmath>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orvex::test {

// Times of week compared in whole microseconds, as the simulated host logs them.
using TowKey = std::int64_t;

inline TowKey tow_key(double tow) { return std::llround(tow * 1e6); }

// Every message of one /tow topic, in the order received.
class TowLog {
public:
    explicit TowLog(const std::string& topic) {
        sub_ = nh_.subscribe<sensor_msgs::TimeReference>(
            topic, 1000000, [this](const sensor_msgs::TimeReference::ConstPtr& m) {
                std::lock_guard<std::mutex> lock(mutex_);
                seconds_.push_back(m->time_ref.toSec());
            });
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seconds_.size();
    }
    std::vector<double> seconds() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seconds_;
    }
    std::vector<TowKey> keys() const {
        std::vector<TowKey> keys;
        for (const double tow : seconds()) {
            keys.push_back(tow_key(tow));
        }
        return keys;
    }
    bool connected() const { return sub_.getNumPublishers() > 0; }

private:
    ros::NodeHandle nh_;
    ros::Subscriber sub_;
    mutable std::mutex mutex_;
    std::vector<double> seconds_;
};

}  // namespace orvex::test
