/*
 * Decides which topics the node publishes and advertises them from one table. Each row of
 * kTopicRows pairs a topic suffix with a Condition, a SolutionPublishers member, an advertise
 * function for the message type, and its prefix, latch and queue-size choices; is_present turns a
 * Condition into yes or no from Settings. build_topic_names and advertise_topics walk the same
 * rows in the same order, so the n-th name belongs to the n-th present row. advertise_topics
 * expects the list that build_topic_names returned for the same settings, and stores each
 * publisher in g_publishers.
 */
#include "node/topic_registry.h"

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
#include <sensor_msgs/TimeReference.h>
#include <std_msgs/Bool.h>
#include <std_msgs/UInt16.h>
#include <std_msgs/UInt8.h>

#include "node/console_text.h"
#include "solution/publishers.h"

namespace orvex {

namespace {

enum class Condition { kBase, kOdom, kAngRate, kPose, kRefStation, kPath };

using AdvertiseFunction = ros::Publisher (*)(ros::NodeHandle&, const std::string&,
                                             std::uint32_t queue_size, bool latch);

// One instantiation per message type lets rows of different types share the single
// function-pointer type AdvertiseFunction.
template <class Message>
ros::Publisher advertise_as(ros::NodeHandle& node, const std::string& name,
                            std::uint32_t queue_size, bool latch) {
    return node.advertise<Message>(name, queue_size, latch);
}

// One topic: names, list and advertisement are all driven by this table, so they cannot
// drift apart.
struct TopicRow {
    std::string_view suffix;
    Condition condition;
    // Pointer to member, applied to g_publishers to store the advertised publisher.
    ros::Publisher SolutionPublishers::*publisher;
    AdvertiseFunction advertise;
    // When false, the suffix alone is the topic name, so topic_prefix is not applied.
    bool prefixed;
    bool latched;
    std::optional<std::uint32_t> fixed_queue_size;  // otherwise publisher_queue_size
};

// A prefixed, unlatched topic with the configured queue size.
TopicRow solution_topic(std::string_view suffix, Condition condition,
                        ros::Publisher SolutionPublishers::*publisher,
                        AdvertiseFunction advertise) {
    return {suffix, condition, publisher, advertise, true, false, std::nullopt};
}

using geometry_msgs::PointStamped;
using geometry_msgs::Vector3Stamped;
using P = SolutionPublishers;

// Row order sets both the printed order and the advertising order. /pos_reference_station is
// latched, so late subscribers get its last message. /path is unprefixed with a fixed queue of 10.
const std::array<TopicRow, 22> kTopicRows{{
    solution_topic("/id", Condition::kBase, &P::id, &advertise_as<std_msgs::UInt8>),
    solution_topic("/week", Condition::kBase, &P::week, &advertise_as<std_msgs::UInt16>),
    solution_topic("/tow", Condition::kBase, &P::tow, &advertise_as<sensor_msgs::TimeReference>),
    solution_topic("/att_euler", Condition::kBase, &P::att_euler, &advertise_as<PointStamped>),
    solution_topic("/att_state", Condition::kBase, &P::att_state, &advertise_as<std_msgs::UInt8>),
    solution_topic("/rtk_state", Condition::kBase, &P::rtk_state, &advertise_as<std_msgs::UInt8>),
    solution_topic("/num_sats", Condition::kBase, &P::num_sats, &advertise_as<std_msgs::UInt8>),
    solution_topic("/imu_calibrated", Condition::kBase, &P::imu_calibrated,
                   &advertise_as<std_msgs::Bool>),
    solution_topic("/pos", Condition::kBase, &P::pos, &advertise_as<PointStamped>),
    solution_topic("/pos_llh", Condition::kBase, &P::pos_llh, &advertise_as<PointStamped>),
    solution_topic("/pos_xyz", Condition::kBase, &P::pos_xyz, &advertise_as<PointStamped>),
    solution_topic("/vel", Condition::kBase, &P::vel, &advertise_as<Vector3Stamped>),
    solution_topic("/acc", Condition::kBase, &P::acc, &advertise_as<Vector3Stamped>),
    solution_topic("/pos_stddev", Condition::kBase, &P::pos_stddev, &advertise_as<PointStamped>),
    solution_topic("/vel_stddev", Condition::kBase, &P::vel_stddev, &advertise_as<PointStamped>),
    solution_topic("/att_euler_stddev", Condition::kBase, &P::att_euler_stddev,
                   &advertise_as<PointStamped>),
    solution_topic("/accuracy", Condition::kBase, &P::accuracy, &advertise_as<PointStamped>),
    solution_topic("/odom", Condition::kOdom, &P::odom, &advertise_as<nav_msgs::Odometry>),
    solution_topic("/ang_rate", Condition::kAngRate, &P::ang_rate, &advertise_as<Vector3Stamped>),
    solution_topic("/pose_enu", Condition::kPose, &P::pose_enu,
                   &advertise_as<geometry_msgs::PoseWithCovarianceStamped>),
    TopicRow{"/pos_reference_station", Condition::kRefStation, &P::pos_reference_station,
             &advertise_as<PointStamped>, true, true, std::nullopt},
    TopicRow{"/path", Condition::kPath, &P::path, &advertise_as<nav_msgs::Path>, false, false, 10},
}};

bool is_present(Condition condition, const Settings& settings) {
    switch (condition) {
        case Condition::kBase:
            // Base topics are dropped when either odom_only or pose_only is set.
            return !settings.odom_only && !settings.pose_only;
        case Condition::kOdom:
            return settings.enable_odom;
        case Condition::kAngRate:
            // Example: "--enable_odom" yields /odom and /ang_rate, while "--odom_only" yields
            // /odom alone.
            return settings.enable_odom && !settings.odom_only;
        case Condition::kPose:
            return settings.enable_pose;
        case Condition::kRefStation:
            return settings.publish_ref_station;
        case Condition::kPath:
            return settings.publish_path;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

}  // namespace

std::vector<std::string> build_topic_names(const Settings& settings) {
    std::vector<std::string> topic_names;
    for (const TopicRow& row : kTopicRows) {
        if (is_present(row.condition, settings)) {
            // Example: with prefix "/x", "/id" becomes "/x/id", while "/path" stays "/path".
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
    // Counts present rows with the same predicate the loop below uses.
    const auto present_count = static_cast<std::size_t>(std::count_if(
        kTopicRows.begin(), kTopicRows.end(),
        [&settings](const TopicRow& row) { return is_present(row.condition, settings); }));
    // Only the length is compared. Names are then taken by position in row order.
    if (topic_names.size() != present_count) {
        throw std::invalid_argument("advertise_topics: topic list does not match the settings");
    }

    // A negative queue size is clamped to 0 before the unsigned cast, so -5 becomes 0 rather than
    // wrapping to a huge value.
    const auto queue_size = static_cast<std::uint32_t>(std::max(settings.publisher_queue_size, 0));
    std::size_t position = 0;
    for (const TopicRow& row : kTopicRows) {
        if (!is_present(row.condition, settings)) {
            continue;
        }
        // Assigning through the member pointer replaces any publisher stored by an earlier call. A
        // row's fixed queue size overrides the configured one.
        g_publishers.*row.publisher = row.advertise(
            node, topic_names[position], row.fixed_queue_size.value_or(queue_size), row.latched);
        ++position;
    }
}

}  // namespace orvex
