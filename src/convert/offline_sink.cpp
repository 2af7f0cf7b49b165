#include "convert/offline_sink.h"

namespace orvex {

OfflineSink::OfflineSink(const Settings& settings, BagWriter* bag, CsvWriter* csv)
    : settings_(settings), bag_(bag), csv_(csv) {
    tf_.transforms.resize(1);
}

void OfflineSink::begin_solution(const SolutionRecord& record, const ros::Time& stamp) {
    stamp_ = stamp;
    if (csv_ != nullptr) {
        csv_->write_row(record);
    }
}

void OfflineSink::send_transform(const geometry_msgs::TransformStamped& transform) {
    tf_.transforms.front() = transform;
    write_slot(kTfSlot, tf_, sequence_[kTfSlot]++);
}

void OfflineSink::finish() {
    if (path_ == nullptr || bag_ == nullptr) {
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
        if (connections_[slot]) {
            counts.emplace_back(topic_name(slot), bag_->message_count(*connections_[slot]));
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
