#include "convert/offline_sink.h"

namespace orvex {

OfflineSink::OfflineSink(const Settings& settings, BagWriter* bag, CsvWriter* csv)
    : settings_(settings), bag_(bag), csv_(csv) {}

void OfflineSink::begin_solution(const SolutionRecord& record, const ros::Time& /*stamp*/) {
    if (csv_ != nullptr) {
        csv_->write_row(record);
    }
}

void OfflineSink::write(const TopicSpec& topic, const ros::Time& stamp, const MessageRef& message) {
    const std::uint32_t sequence = sequence_[index_of(topic.id)]++;
    if (topic.cumulative) {
        kept_[index_of(topic.id)] = Kept{message, stamp, sequence};
        return;
    }
    write_to_bag(topic, stamp, message, sequence);
}

void OfflineSink::write_to_bag(const TopicSpec& topic, const ros::Time& stamp,
                               const MessageRef& message, std::uint32_t sequence) {
    if (bag_ == nullptr) {
        return;
    }
    std::optional<std::uint32_t>& connection = connections_[index_of(topic.id)];
    if (!connection) {
        connection =
            bag_->add_connection(topic_name(topic, settings_), message.datatype(), message.md5sum(),
                                 message.definition(), kCallerId, topic.latched);
    }
    const std::uint32_t size = message.serialized_length();
    const bool numbered = message.has_header();
    bag_->write(*connection, stamp, size, [&](std::uint8_t* data) {
        message.serialize(data, size);
        // The header's sequence number is its first field.
        if (numbered && size >= 4) {
            for (int i = 0; i < 4; ++i) {
                data[i] = static_cast<std::uint8_t>(sequence >> (8 * i));
            }
        }
    });
}

void OfflineSink::finish() {
    for (const TopicSpec& topic : topic_table()) {
        if (const std::optional<Kept>& kept = kept_[index_of(topic.id)]) {
            write_to_bag(topic, kept->stamp, kept->message, kept->sequence);
        }
    }
}

std::vector<std::pair<std::string, std::uint64_t>> OfflineSink::topic_counts() const {
    std::vector<std::pair<std::string, std::uint64_t>> counts;
    for (const TopicSpec& topic : topic_table()) {
        if (const std::optional<std::uint32_t>& connection = connections_[index_of(topic.id)]) {
            counts.emplace_back(topic_name(topic, settings_), bag_->message_count(*connection));
        }
    }
    return counts;
}

}  // namespace orvex
