#include "ros1/topic_registry.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

#include <geometry_msgs/PointStamped.h>
#include <geometry_msgs/PoseWithCovarianceStamped.h>
#include <geometry_msgs/Vector3Stamped.h>
#include <nav_msgs/Odometry.h>
#include <nav_msgs/Path.h>
#include <sensor_msgs/Imu.h>
#include <sensor_msgs/NavSatFix.h>
#include <sensor_msgs/TimeReference.h>
#include <std_msgs/Bool.h>
#include <std_msgs/UInt16.h>
#include <std_msgs/UInt8.h>

#include "ros1/publishers.h"
#include "ros1/sensor_publishers.h"
#include "settings/console_text.h"
#include "solution/solution_sink.h"

namespace orvex {

namespace {

enum class Condition {
    kBase,
    kOdom,
    kAngRate,
    kPose,
    kRefStation,
    kNavSatFix,
    kImu,
    kDiagnostics,
    kPath
};

using AdvertiseFunction = ros::Publisher (*)(ros::NodeHandle&, const std::string&,
                                             std::uint32_t queue_size, bool latch);

template <class Message>
ros::Publisher advertise_as(ros::NodeHandle& node, const std::string& name,
                            std::uint32_t queue_size, bool latch) {
    return node.advertise<Message>(name, queue_size, latch);
}

// One topic: names, list and advertisement are all driven by this table, so they cannot
// drift apart. A row without publisher and advertise function is advertised by its owner
// (the diagnostics updater) and only listed here.
struct TopicRow {
    std::string_view suffix;
    Condition condition;
    ros::Publisher* publisher;
    AdvertiseFunction advertise;
    bool prefixed;
    bool latched;
    std::optional<std::uint32_t> fixed_queue_size;  // otherwise publisher_queue_size
};

// A prefixed, unlatched topic with the configured queue size.
TopicRow solution_topic(SolutionTopic topic, Condition condition, ros::Publisher* publisher,
                        AdvertiseFunction advertise) {
    return {topic_suffix(topic), condition, publisher, advertise, true, false, std::nullopt};
}

using geometry_msgs::PointStamped;
using geometry_msgs::Vector3Stamped;
// New rows go after the reference station and before /path, which stays last.
const std::array<TopicRow, 25> kTopicRows{{
    solution_topic(SolutionTopic::kId, Condition::kBase, &g_publishers.id,
                   &advertise_as<std_msgs::UInt8>),
    solution_topic(SolutionTopic::kWeek, Condition::kBase, &g_publishers.week,
                   &advertise_as<std_msgs::UInt16>),
    solution_topic(SolutionTopic::kTow, Condition::kBase, &g_publishers.tow,
                   &advertise_as<sensor_msgs::TimeReference>),
    solution_topic(SolutionTopic::kAttEuler, Condition::kBase, &g_publishers.att_euler,
                   &advertise_as<PointStamped>),
    solution_topic(SolutionTopic::kAttState, Condition::kBase, &g_publishers.att_state,
                   &advertise_as<std_msgs::UInt8>),
    solution_topic(SolutionTopic::kRtkState, Condition::kBase, &g_publishers.rtk_state,
                   &advertise_as<std_msgs::UInt8>),
    solution_topic(SolutionTopic::kNumSats, Condition::kBase, &g_publishers.num_sats,
                   &advertise_as<std_msgs::UInt8>),
    solution_topic(SolutionTopic::kImuCalibrated, Condition::kBase, &g_publishers.imu_calibrated,
                   &advertise_as<std_msgs::Bool>),
    solution_topic(SolutionTopic::kPos, Condition::kBase, &g_publishers.pos,
                   &advertise_as<PointStamped>),
    solution_topic(SolutionTopic::kPosLlh, Condition::kBase, &g_publishers.pos_llh,
                   &advertise_as<PointStamped>),
    solution_topic(SolutionTopic::kPosXyz, Condition::kBase, &g_publishers.pos_xyz,
                   &advertise_as<PointStamped>),
    solution_topic(SolutionTopic::kVel, Condition::kBase, &g_publishers.vel,
                   &advertise_as<Vector3Stamped>),
    solution_topic(SolutionTopic::kAcc, Condition::kBase, &g_publishers.acc,
                   &advertise_as<Vector3Stamped>),
    solution_topic(SolutionTopic::kPosStddev, Condition::kBase, &g_publishers.pos_stddev,
                   &advertise_as<PointStamped>),
    solution_topic(SolutionTopic::kVelStddev, Condition::kBase, &g_publishers.vel_stddev,
                   &advertise_as<PointStamped>),
    solution_topic(SolutionTopic::kAttEulerStddev, Condition::kBase, &g_publishers.att_euler_stddev,
                   &advertise_as<PointStamped>),
    solution_topic(SolutionTopic::kAccuracy, Condition::kBase, &g_publishers.accuracy,
                   &advertise_as<PointStamped>),
    solution_topic(SolutionTopic::kOdom, Condition::kOdom, &g_publishers.odom,
                   &advertise_as<nav_msgs::Odometry>),
    solution_topic(SolutionTopic::kAngRate, Condition::kAngRate, &g_publishers.ang_rate,
                   &advertise_as<Vector3Stamped>),
    solution_topic(SolutionTopic::kPoseEnu, Condition::kPose, &g_publishers.pose_enu,
                   &advertise_as<geometry_msgs::PoseWithCovarianceStamped>),
    TopicRow{topic_suffix(SolutionTopic::kPosReferenceStation), Condition::kRefStation,
             &g_publishers.pos_reference_station, &advertise_as<PointStamped>, true, true,
             std::nullopt},
    solution_topic(SolutionTopic::kFix, Condition::kNavSatFix, &g_sensor_publishers.fix,
                   &advertise_as<sensor_msgs::NavSatFix>),
    solution_topic(SolutionTopic::kImu, Condition::kImu, &g_sensor_publishers.imu,
                   &advertise_as<sensor_msgs::Imu>),
    TopicRow{"/diagnostics", Condition::kDiagnostics, nullptr, nullptr, false, false, std::nullopt},
    TopicRow{topic_suffix(SolutionTopic::kPath), Condition::kPath, &g_publishers.path,
             &advertise_as<nav_msgs::Path>, false, false, 10},
}};

bool is_present(Condition condition, const Settings& settings) {
    switch (condition) {
        case Condition::kBase:
            return !settings.odom_only && !settings.pose_only;
        case Condition::kOdom:
            return settings.enable_odom;
        case Condition::kAngRate:
            return settings.enable_odom && !settings.odom_only;
        case Condition::kPose:
            return settings.enable_pose;
        case Condition::kRefStation:
            return settings.publish_ref_station;
        case Condition::kNavSatFix:
            return settings.publish_navsatfix;
        case Condition::kImu:
            return settings.publish_imu;
        case Condition::kDiagnostics:
            return settings.publish_diagnostics;
        case Condition::kPath:
            return settings.publish_path;
    }
    return false;
}

}  // namespace

std::vector<std::string> build_topic_names(const Settings& settings) {
    std::vector<std::string> topic_names;
    for (const TopicRow& row : kTopicRows) {
        if (is_present(row.condition, settings)) {
            topic_names.push_back((row.prefixed ? settings.topic_prefix : std::string()) +
                                  std::string(row.suffix));
        }
    }
    return topic_names;
}

void print_topic_names(const std::vector<std::string>& topic_names, std::ostream& out) {
    out << text::kAdvertiseTopics << '\n';
    for (const std::string& name : topic_names) {
        out << text::kEchoIndent << name << '\n';
    }
    out << '\n';
}

void advertise_topics(ros::NodeHandle& node, const Settings& settings,
                      const std::vector<std::string>& topic_names) {
    const auto present_count = static_cast<std::size_t>(std::count_if(
        kTopicRows.begin(), kTopicRows.end(),
        [&settings](const TopicRow& row) { return is_present(row.condition, settings); }));
    if (topic_names.size() != present_count) {
        throw std::invalid_argument("advertise_topics: topic list does not match the settings");
    }

    const auto queue_size = static_cast<std::uint32_t>(std::max(settings.publisher_queue_size, 0));
    std::size_t position = 0;
    for (const TopicRow& row : kTopicRows) {
        if (!is_present(row.condition, settings)) {
            continue;
        }
        if (row.publisher != nullptr) {
            *row.publisher = row.advertise(node, topic_names[position],
                                           row.fixed_queue_size.value_or(queue_size), row.latched);
        }
        ++position;
    }
}

}  // namespace orvex
