#include "convert/offline_sink.h"

#include <algorithm>

namespace orvex {

OfflineSink::OfflineSink(const Settings& settings, BagParts* bags, CsvWriter* csv)
    : settings_(settings), bags_(bags), csv_(csv) {
    tf_.transforms.resize(1);
}

void OfflineSink::begin_solution(const SolutionRecord& record, const ros::Time& stamp) {
    if (bags_ != nullptr) {
        if (bags_->part_full(stamp)) {
            write_part_path();
            bags_->next_part();
            connections_.fill(std::nullopt);
            part_path_.reset();
        }
        bags_->begin_solution(stamp);
    }
    stamp_ = stamp;
    if (csv_ != nullptr) {
        csv_->write_row(record);
    }
}

void OfflineSink::send_transform(const geometry_msgs::TransformStamped& transform) {
    tf_.transforms.front() = transform;
    write_slot(kTfSlot, tf_, sequence_[kTfSlot]++);
}

void OfflineSink::publish(SolutionTopic topic, const CappedPath& message) {
    path_ = &message;
    ++sequence_[static_cast<std::size_t>(topic)];
    if (bags_ == nullptr || !bags_->splits()) {
        return;
    }
    // The path gained this solution's pose: the part's path gains it too.
    const geometry_msgs::PoseStamped newest = message.poses.back();
    if (!part_path_) {
        part_path_.emplace(CappedPath{
            message.header, PathPoses(newest.header.frame_id, static_cast<std::size_t>(std::max(
                                                                  settings_.path_max_length, 0)))});
    }
    part_path_->header = message.header;
    part_path_->poses.push_back(newest.header.stamp, newest.pose);
}

void OfflineSink::write_part_path() {
    if (!part_path_) {
        return;
    }
    stamp_ = part_path_->header.stamp;
    const auto slot = static_cast<std::size_t>(SolutionTopic::kPath);
    write_slot(slot, *part_path_, sequence_[slot] - 1);
}

void OfflineSink::finish() {
    if (bags_ != nullptr && bags_->splits()) {
        write_part_path();
        return;
    }
    if (path_ == nullptr || bags_ == nullptr) {
        return;
    }
    // The path's header carries the stamp of its newest pose.
    stamp_ = path_->header.stamp;
    const auto slot = static_cast<std::size_t>(SolutionTopic::kPath);
    write_slot(slot, *path_, sequence_[slot] - 1);
}

std::string OfflineSink::topic_name(std::size_t slot) const {
    if (slot == kTfSlot) {
        return "/tf";
    }
    const auto topic = static_cast<SolutionTopic>(slot);
    const std::string suffix(topic_suffix(topic));
    return topic == SolutionTopic::kPath ? suffix : settings_.topic_prefix + suffix;
}

bool OfflineSink::latched(std::size_t slot) {
    return slot == static_cast<std::size_t>(SolutionTopic::kPosReferenceStation);
}

std::vector<std::pair<std::string, std::uint64_t>> OfflineSink::topic_counts() const {
    std::vector<std::pair<std::string, std::uint64_t>> counts;
    const auto add = [&](std::size_t slot) {
        if (counts_[slot] > 0) {
            counts.emplace_back(topic_name(slot), counts_[slot]);
        }
    };
    const auto path_slot = static_cast<std::size_t>(SolutionTopic::kPath);
    for (std::size_t slot = 0; slot < kSolutionTopicCount; ++slot) {
        if (slot != path_slot) {
            add(slot);
        }
    }
    add(kTfSlot);
    add(path_slot);
    return counts;
}

}  // namespace orvex
