#pragma once

// The ROS side of an end-to-end test program: a private rosmaster for the whole run and this
// process as a ROS node (subscribers here) with one spinner thread.

#include <gtest/gtest.h>
#include <ros/ros.h>

#include <memory>
#include <string>

#include "support/harness.h"

namespace orvex::test {

class RosEnvironment : public ::testing::Environment {
public:
    explicit RosEnvironment(std::string node_name) : node_name_(std::move(node_name)) {}

    void SetUp() override {
        master_ = std::make_unique<RosMaster>();
        int argc = 1;
        char* argv[] = {node_name_.data(), nullptr};
        ros::init(argc, argv, node_name_,
                  ros::init_options::NoSigintHandler | ros::init_options::AnonymousName);
        ros::start();
        spinner_ = std::make_unique<ros::AsyncSpinner>(1);
        spinner_->start();
    }
    void TearDown() override {
        spinner_->stop();
        ros::shutdown();
        master_.reset();
    }

    // The master of this run, e.g. to stop and start it again.
    RosMaster& master() { return *master_; }

private:
    std::string node_name_;
    std::unique_ptr<RosMaster> master_;
    std::unique_ptr<ros::AsyncSpinner> spinner_;
};

}  // namespace orvex::test
