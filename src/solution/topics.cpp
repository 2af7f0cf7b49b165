/*
 * Holds the single table of every topic and the rules that turn settings into which topics exist,
 * which are sent and what they are called. Each row is built by topic or topic_of_its_library and
 * then changed one column at a time by small constexpr wrappers. A static_assert checks that the
 * rows are in TopicId order, so index_of can index the table and per-topic arrays alike.
 * topic_present decides from a row's Presence whether it is advertised, topic_sent also demands
 * the standard set for rows marked with_standard_set, and topic_prefix_error rejects prefixes that
 * would make invalid ROS 2 names.
 */
#include "solution/topics.h"

#include <algorithm>

#include "solution/message_ref.h"

namespace orvex {
namespace {

// A row, prefixed, unlatched, listed, with the configured queue size; the functions after it
// change one column each.
template <class Message>
constexpr TopicSpec topic(TopicId id, std::string_view suffix, Presence presence) {
    TopicSpec row{};
    row.id = id;
    row.suffix = suffix;
    row.presence = presence;
    row.message_type = kMessageType<Message>;
    return row;
}
// A topic whose messages its own library builds, sends and advertises.
constexpr TopicSpec topic_of_its_library(TopicId id, std::string_view suffix, Presence presence) {
    // message_type is not set and stays value-initialised; the row gives the topic only its name,
    // presence and column flags.
    TopicSpec row{};
    row.id = id;
    row.suffix = suffix;
    row.presence = presence;
    return row;
}
constexpr TopicSpec with_standard_set(TopicSpec row) {
    row.with_standard_set = true;
    return row;
}
constexpr TopicSpec latched(TopicSpec row) {
    row.latched = true;
    return row;
}
constexpr TopicSpec unprefixed(TopicSpec row) {
    row.prefixed = false;
    return row;
}
constexpr TopicSpec queue_size(TopicSpec row, std::uint32_t size) {
    row.queue_size = size;
    return row;
}
constexpr TopicSpec unlisted(TopicSpec row) {
    row.listed = false;
    return row;
}
constexpr TopicSpec cumulative(TopicSpec row) {
    row.cumulative = true;
    return row;
}

// The seventeen topics of the fields the host sends.
template <class Message>
constexpr TopicSpec standard(TopicId id, std::string_view suffix) {
    return with_standard_set(topic<Message>(id, suffix, Presence::kStandardSet));
}

using msg::PointStamped;
using msg::UInt8;
using msg::Vector3Stamped;

// The one place that says what a topic is. New topics go after /imu and before /diagnostics;
// /path stays last.
constexpr std::array<TopicSpec, kTopicCount> kTable{
    standard<UInt8>(TopicId::kId, "/id"),
    standard<msg::UInt16>(TopicId::kWeek, "/week"),
    standard<msg::TimeReference>(TopicId::kTow, "/tow"),
    standard<PointStamped>(TopicId::kAttEuler, "/att_euler"),
    standard<UInt8>(TopicId::kAttState, "/att_state"),
    standard<UInt8>(TopicId::kRtkState, "/rtk_state"),
    standard<UInt8>(TopicId::kNumSats, "/num_sats"),
    standard<msg::Bool>(TopicId::kImuCalibrated, "/imu_calibrated"),
    standard<PointStamped>(TopicId::kPos, "/pos"),
    standard<PointStamped>(TopicId::kPosLlh, "/pos_llh"),
    standard<PointStamped>(TopicId::kPosXyz, "/pos_xyz"),
    standard<Vector3Stamped>(TopicId::kVel, "/vel"),
    standard<Vector3Stamped>(TopicId::kAcc, "/acc"),
    standard<PointStamped>(TopicId::kPosStddev, "/pos_stddev"),
    standard<PointStamped>(TopicId::kVelStddev, "/vel_stddev"),
    standard<PointStamped>(TopicId::kAttEulerStddev, "/att_euler_stddev"),
    standard<PointStamped>(TopicId::kAccuracy, "/accuracy"),
    topic<msg::Odometry>(TopicId::kOdom, "/odom", Presence::kOdom),
    // There with enable_odom, sent only with the standard set.
    with_standard_set(topic<Vector3Stamped>(TopicId::kAngRate, "/ang_rate", Presence::kAngRate)),
    topic<msg::PoseWithCovarianceStamped>(TopicId::kPoseEnu, "/pose_enu", Presence::kPose),
    // The station rarely moves: a late subscriber gets it. With odom_only or pose_only the
    // topic is there, but nothing is sent on it.
    latched(with_standard_set(topic<PointStamped>(
        TopicId::kPosReferenceStation, "/pos_reference_station", Presence::kRefStation))),
    topic<msg::NavSatFix>(TopicId::kFix, "/fix", Presence::kNavSatFix),
    topic<msg::Imu>(TopicId::kImu, "/imu", Presence::kImu),
    // The diagnostics updater's, once a second.
    queue_size(unprefixed(topic_of_its_library(TopicId::kDiagnostics, "/diagnostics",
                                               Presence::kDiagnostics)),
               1),
    // One transform per message, as a tf broadcaster sends it (with the broadcaster's queue);
    // tf, not the node, lists it.
    unlisted(
        queue_size(unprefixed(topic<msg::TFMessage>(TopicId::kTf, "/tf", Presence::kTf)), 100)),
    // Every pose so far: the largest message, with a short queue of its own.
    cumulative(queue_size(
        unprefixed(topic<msg::CappedPath>(TopicId::kPath, "/path", Presence::kPath)), 10)),
};

// Row i must carry the TopicId whose index is i; with exactly kTopicCount rows this also rules out
// a missing or duplicated row.
constexpr bool rows_in_id_order() {
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (index_of(kTable[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(rows_in_id_order(), "every topic has one row, in TopicId order");

// Either odom_only or pose_only turns the standard set off.
bool standard_set(const Settings& settings) { return !settings.odom_only && !settings.pose_only; }

}  // namespace

const std::array<TopicSpec, kTopicCount>& topic_table() { return kTable; }

bool topic_present(const TopicSpec& topic, const Settings& settings) {
    // Presence decides whether a topic exists at all; e.g. /ang_rate exists with enable_odom
    // unless odom_only is also set.
    switch (topic.presence) {
        case Presence::kStandardSet:
            return standard_set(settings);
        case Presence::kOdom:
            return settings.enable_odom;
        case Presence::kAngRate:
            return settings.enable_odom && !settings.odom_only;
        case Presence::kPose:
            return settings.enable_pose;
        case Presence::kRefStation:
            return settings.publish_ref_station;
        case Presence::kNavSatFix:
            return settings.publish_navsatfix;
        case Presence::kImu:
            return settings.publish_imu;
        case Presence::kDiagnostics:
            return settings.publish_diagnostics;
        case Presence::kTf:
            return settings.publish_to_tf;
        case Presence::kPath:
            return settings.publish_path;
    }
    // Reached only for a Presence value outside the listed enumerators, which then counts as
    // absent.
    return false;
}

bool topic_sent(const TopicSpec& topic, const Settings& settings) {
    // A topic can be present but not sent: with publish_ref_station and pose_only,
    // /pos_reference_station is advertised, yet topic_sent is false because standard_set is false.
    return topic_present(topic, settings) && (!topic.with_standard_set || standard_set(settings));
}

std::string topic_name(const TopicSpec& topic, const Settings& settings) {
    // Unprefixed rows such as /tf and /diagnostics keep their suffix as the full name; a prefix
    // /rover and suffix /pos give /rover/pos.
    return (topic.prefixed ? settings.topic_prefix : std::string()) + std::string(topic.suffix);
}

std::optional<std::string> topic_prefix_error(std::string_view prefix) {
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto shown = [](char c) {
        if (c >= ' ' && c < 0x7f) {
            return std::string("'") + c + '\'';
        }
        constexpr std::string_view kHex = "0123456789abcdef";
        const auto byte = static_cast<unsigned char>(c);
        return std::string("the byte 0x") + kHex[byte >> 4U] + kHex[byte & 0xfU];
    };
    // An empty prefix is accepted, and the prefixed topics then sit at the top level under their
    // suffix alone.
    if (prefix.empty()) {
        return std::nullopt;
    }
    // Only prefixed rows count, since the prefix never lengthens /tf, /diagnostics or /path.
    std::size_t longest_suffix = 0;
    for (const TopicSpec& topic : topic_table()) {
        if (topic.prefixed) {
            longest_suffix = std::max(longest_suffix, topic.suffix.size());
        }
    }
    // The longest prefixed suffix here is the 22-character /pos_reference_station, so a prefix of
    // length n passes only while n + 22 stays within kMaxTopicNameLength.
    if (prefix.size() + longest_suffix > kMaxTopicNameLength) {
        return "it is " + std::to_string(prefix.size()) + " characters long: the topic names " +
               "would be longer than the " + std::to_string(kMaxTopicNameLength) +
               " characters ROS 2 allows";
    }
    if (!is_letter(prefix.front()) && prefix.front() != '/' && prefix.front() != '~') {
        return "it begins with " + shown(prefix.front()) + ", not with a letter, '/' or '~'";
    }
    // A lone '~' passes this check and every later one, so '~' by itself is accepted.
    if (prefix.front() == '~' && prefix.size() > 1 && prefix[1] != '/') {
        return "'~' is not followed by '/': the node's private namespace is written ~/name";
    }
    // Starts at 1 because the first character was checked above, which also keeps prefix[i - 1] in
    // range.
    for (std::size_t i = 1; i < prefix.size(); ++i) {
        const char c = prefix[i];
        if (!is_letter(c) && !is_digit(c) && c != '_' && c != '/') {
            return shown(c) + " at position " + std::to_string(i + 1) +
                   " is not allowed: letters, digits, '_' and '/' only";
        }
        if (c == '/' && prefix[i - 1] == '/') {
            return "it holds '//'";
        }
        if (is_digit(c) && prefix[i - 1] == '/') {
            // The part runs from i to the next '/'; if there is none, find returns npos and substr
            // takes the rest, so 'a/2b' reports 2b.
            return "a part of it begins with a digit (" +
                   std::string(prefix.substr(i, prefix.find('/', i) - i)) +
                   "), which ROS 2 does not allow";
        }
    }
    // Also rejects '/' alone, whose single character is both the first and the last.
    if (prefix.back() == '/') {
        return "it ends with '/', so that the topic names would hold '//' (an empty prefix puts "
               "the topics at the top level)";
    }
    return std::nullopt;
}

// Lists topics in table order that are present and listed, including ones present but not sent,
// such as /pos_reference_station under pose_only; /tf is never listed because its row is unlisted.
std::vector<std::string> build_topic_names(const Settings& settings) {
    std::vector<std::string> names;
    for (const TopicSpec& topic : topic_table()) {
        if (topic.listed && topic_present(topic, settings)) {
            names.push_back(topic_name(topic, settings));
        }
    }
    return names;
}

}  // namespace orvex
