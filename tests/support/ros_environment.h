#pragma once

// The ROS side of a test program: a private rosmaster for the whole run and this process as a
// ROS node (subscribers here), with one spinner thread or, for tests that spin themselves
// (ros::spinOnce), none.

#include <gtest/gtest.h>
#include <ros/ros.h>

#include <memory>
#include <string>

#include "support/harness.h"

namespace orvex::test {

class RosEnvironment : public ::testing::Environment {
public:
    enum class Spin { kThread, kByTest };

    explicit RosEnvironment(std::string node_name, Spin spin = Spin::kThread)
        : node_name_(std::move(node_name)), spin_(spin) {}

    void SetUp() override {
        master_ = std::make_unique<RosMaster>();
        int argc = 1;
        char* argv[] = {node_name_.data(), nullptr};
        ros::init(argc, argv, node_name_,
                  ros::init_options::NoSigintHandler | ros::init_options::AnonymousName);
        ros::start();
        if (spin_ == Spin::kThread) {
            spinner_ = std::make_unique<ros::AsyncSpinner>(1);
            spinner_->start();
        }
    }
    void TearDown() override {
        if (spinner_) {
            spinner_->stop();
        }
        ros::shutdown();
        master_.reset();
    }

    // The master of this run, e.g. to stop and start it again.
    RosMaster& master() { return *master_; }

private:
    std::string node_name_;
    Spin spin_;
    std::unique_ptr<RosMaster> master_;
    std::unique_ptr<ros::AsyncSpinner> spinner_;
};

}  // namespace orvex::test
