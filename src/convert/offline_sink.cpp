/*
 * Routes each solution to the table and, through BagParts, to the current bag part, giving every
 * message a per-topic sequence number counted from 0. Cumulative topics are not written as they
 * arrive: the newest message per topic is kept, and finish() writes it once. For a split bag, a
 * per-part path is built from the newest pose of each incoming path message and written when a
 * part is closed and at finish().
 */
#include "convert/offline_sink.h"

#include <algorithm>
#include <type_traits>

namespace orvex {

OfflineSink::OfflineSink(const Settings& settings, BagParts* bags, CsvWriter* csv)
    : settings_(settings), bags_(bags), csv_(csv) {}

void OfflineSink::begin_solution(const SolutionRecord& record, const msg::Time& stamp) {
    if (bags_ != nullptr) {
        // The part switch happens before begin_solution, so the closing part receives its
        // accumulated path and the new part starts with no path of its own.
        if (bags_->part_full(stamp)) {
            write_part_path();
            bags_->next_part();
            part_path_.reset();
        }
        bags_->begin_solution(stamp);
    }
    if (csv_ != nullptr) {
        csv_->write_row(record);
    }
}

void OfflineSink::write(const TopicSpec& topic, const msg::Time& stamp, const MessageRef& message) {
    // The number is taken and incremented even for a cumulative message that may never be written,
    // so the number kept for finish() is the one the live publisher would have used for that send.
    const std::uint32_t sequence = sequence_[index_of(topic.id)]++;
    if (topic.cumulative) {
        // Only the newest message is kept; each solution replaces the previous one.
        kept_[index_of(topic.id)] = Kept{message, stamp, sequence};
        if (bags_ != nullptr && bags_->splits()) {
            message.visit([this](const auto& m) {
                if constexpr (std::is_same_v<std::decay_t<decltype(m)>, msg::CappedPath>) {
                    extend_part_path(m);
                }
            });
        }
        return;
    }
    write_to_bag(topic, stamp, message, sequence);
}

void OfflineSink::extend_part_path(const msg::CappedPath& path) {
    // Only the last pose of the incoming path is taken, since its earlier poses were added by
    // earlier calls; the path must not be empty here.
    const msg::PoseStamped newest = path.poses.back();
    if (!part_path_) {
        // The part path's capacity is path_max_length with negative values clamped to 0, and its
        // frame is that of the first newest pose seen.
        part_path_.emplace(msg::CappedPath{
            path.header,
            msg::PathPoses(newest.header.frame_id,
                           static_cast<std::size_t>(std::max(settings_.path_max_length, 0)))});
    }
    part_path_->header = path.header;
    part_path_->poses.push_back(newest.header.stamp, newest.pose);
}

void OfflineSink::write_to_bag(const TopicSpec& topic, const msg::Time& stamp,
                               const MessageRef& message, std::uint32_t sequence) {
    if (bags_ == nullptr) {
        return;
    }
    bags_->current().write(topic, stamp, message, sequence);
    ++counts_[index_of(topic.id)];
}

void OfflineSink::write_part_path() {
    if (!part_path_) {
        return;
    }
    for (const TopicSpec& topic : topic_table()) {
        // Every cumulative topic with a kept message gets the part path, carrying that kept
        // message's sequence number.
        if (const std::optional<Kept>& kept = kept_[index_of(topic.id)]) {
            // The part's path, stamped as its newest pose, numbered as the last path sent.
            write_to_bag(topic, part_path_->header.stamp, MessageRef(*part_path_), kept->sequence);
        }
    }
}

void OfflineSink::finish() {
    // A split bag writes the per-part path in place of the kept whole path, which would also hold
    // poses of earlier parts.
    if (bags_ != nullptr && bags_->splits()) {
        write_part_path();
        return;
    }
    for (const TopicSpec& topic : topic_table()) {
        if (const std::optional<Kept>& kept = kept_[index_of(topic.id)]) {
            write_to_bag(topic, kept->stamp, kept->message, kept->sequence);
        }
    }
}

std::vector<std::pair<std::string, std::uint64_t>> OfflineSink::topic_counts() const {
    std::vector<std::pair<std::string, std::uint64_t>> counts;
    for (const TopicSpec& topic : topic_table()) {
        // Topics with zero messages written are left out, so a cumulative topic that was only kept
        // never appears.
        if (counts_[index_of(topic.id)] > 0) {
            counts.emplace_back(topic_name(topic, settings_), counts_[index_of(topic.id)]);
        }
    }
    return counts;
}

}  // namespace orvex
