#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace orvex {

// Every topic a solution goes out on, in the order of the topic table (topics.cpp): the order
// in which the node lists and advertises them, /path last.
enum class TopicId : std::uint8_t {
    kId,
    kWeek,
    kTow,
    kAttEuler,
    kAttState,
    kRtkState,
    kNumSats,
    kImuCalibrated,
    kPos,
    kPosLlh,
    kPosXyz,
    kVel,
    kAcc,
    kPosStddev,
    kVelStddev,
    kAttEulerStddev,
    kAccuracy,
    kOdom,
    kAngRate,
    kPoseEnu,
    kPosReferenceStation,
    kFix,
    kImu,
    kDiagnostics,
    kTf,
    kPath,
};
inline constexpr std::size_t kTopicCount = static_cast<std::size_t>(TopicId::kPath) + 1;

constexpr std::size_t index_of(TopicId id) { return static_cast<std::size_t>(id); }

// When a topic is there, as a function of the settings (topic_present).
enum class Presence : std::uint8_t {
    kStandardSet,  // neither odom_only nor pose_only
    kOdom,         // enable_odom
    kAngRate,      // enable_odom without odom_only
    kPose,         // enable_pose
    kRefStation,   // publish_ref_station
    kNavSatFix,    // publish_navsatfix
    kImu,          // publish_imu
    kDiagnostics,  // publish_diagnostics
    kTf,           // publish_to_tf
    kPath,         // publish_path
};

// One row of the topic table: everything that is true of a topic whichever end sends it.
struct TopicSpec {
    TopicId id = TopicId::kId;
    std::string_view suffix;  // after the topic prefix, e.g. "/pos_stddev"
    bool prefixed = true;     // false: the suffix is the whole name
    bool latched = false;     // a late subscriber gets the last message
    // Publisher queue size; nothing: the configured publisher_queue_size.
    std::optional<std::uint32_t> queue_size;
    Presence presence = Presence::kStandardSet;
    // Built and sent with the standard set (StandardMessages): only while that is sent, not
    // with odom_only or pose_only, even where the topic itself is there.
    bool with_standard_set = false;
    bool listed = true;  // in the node's topic list; /tf is left to tf
    // Each message holds every earlier one: an offline end writes only the last.
    bool cumulative = false;
    // kMessageType of the topic's message type (solution/message_ref.h); nothing for a topic
    // whose messages its own library builds and sends (the diagnostics).
    std::optional<std::size_t> message_type;
};

// The topic table, in TopicId order.
const std::array<TopicSpec, kTopicCount>& topic_table();
inline const TopicSpec& topic_spec(TopicId id) { return topic_table()[index_of(id)]; }

// Whether the topic is there for these settings: listed, advertised, with a bag connection
// once it has a message.
bool topic_present(const TopicSpec& topic, const Settings& settings);

// Whether solutions go out on the topic for these settings (those with the data it needs).
bool topic_sent(const TopicSpec& topic, const Settings& settings);

// The full name: topic_prefix + suffix, or the suffix alone where the topic is not prefixed.
std::string topic_name(const TopicSpec& topic, const Settings& settings);

// The longest topic name ROS 2 allows (rmw: 255 less room for the DDS prefix).
inline constexpr std::size_t kMaxTopicNameLength = 247;

// Why `prefix` cannot lead the topic names, or nothing when it can. The names must be valid for
// ROS 1 and ROS 2 alike: begin with a letter, "/" (absolute) or "~/" (the node's private
// namespace); else letters, digits, "_" and "/" only, no "//" and no trailing "/" (the names
// would hold "//"), no part between slashes that begins with a digit, at most
// kMaxTopicNameLength characters. A relative prefix is valid: an end that resolves names under
// its namespace does so. An empty prefix puts the topics at the top level.
std::optional<std::string> topic_prefix_error(std::string_view prefix);

// Full names of the listed topics that are present, in table order: the 17 standard topics
// (unless odom_only or pose_only), then /odom, /ang_rate, /pose_enu, /pos_reference_station,
// /fix, /imu as enabled, each as topic_prefix + suffix, then the never prefixed "/diagnostics"
// and last the never prefixed "/path".
std::vector<std::string> build_topic_names(const Settings& settings);

}  // namespace orvex
