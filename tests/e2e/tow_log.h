#pragma once

// The /tow messages a test receives: what the tests compare with what the host sent.

#include <ros/ros.h>
#include <sensor_msgs/TimeReference.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"

namespace orvex::test {

// Times of week compared in whole microseconds, as the simulated host logs them.
using TowKey = std::int64_t;

inline TowKey tow_key(double tow) { return std::llround(tow * 1e6); }

// The solutions the simulated host sent, from its --send-log file (lines "tow steady realtime").
inline std::vector<TowKey> read_send_log(const std::string& path) {
    std::vector<TowKey> tows;
    std::ifstream in(path);
    double tow = 0.0;
    long long steady = 0;
    long long realtime = 0;
    while (in >> tow >> steady >> realtime) {
        tows.push_back(tow_key(tow));
    }
    return tows;
}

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

    // Waits until at least `expected` messages arrived, or none came for `quiet`, then `linger`
    // longer for any extra one.
    void settle(std::size_t expected, std::chrono::milliseconds quiet,
                std::chrono::milliseconds linger, std::chrono::milliseconds deadline) const {
        std::size_t last_count = count();
        auto last_change = std::chrono::steady_clock::now();
        wait_for(
            [&] {
                const std::size_t now_count = count();
                if (now_count != last_count) {
                    last_count = now_count;
                    last_change = std::chrono::steady_clock::now();
                }
                return now_count >= expected ||
                       std::chrono::steady_clock::now() - last_change > quiet;
            },
            deadline);
        std::this_thread::sleep_for(linger);
    }

private:
    ros::NodeHandle nh_;
    ros::Subscriber sub_;
    mutable std::mutex mutex_;
    std::vector<double> seconds_;
};

}  // namespace orvex::test
