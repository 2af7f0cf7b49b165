#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/csv_writer.h"
#include "rosbag1/bag_writer.h"
#include "settings/settings.h"
#include "solution/solution_sink.h"
#include "solution/topics.h"

namespace orvex {

// The offline end of solution publishing: each message goes into a bag under the topic the
// live node publishes it on, its header numbered as a ROS publisher numbers it, with the
// solution's stamp as its time; each solution is a row of the table. Either output may be
// absent. A cumulative topic (/path), which the live node re-sends whole with every solution,
// is written once, as it stands after the last solution, by finish().
class OfflineSink final : public SolutionSink {
public:
    // `bag` and `csv` may be null; both must outlive the sink.
    OfflineSink(const Settings& settings, BagWriter* bag, CsvWriter* csv);

    std::optional<ros::Time> receive_time() override { return std::nullopt; }
    void begin_solution(const SolutionRecord& record, const ros::Time& stamp) override;
    void write(const TopicSpec& topic, const ros::Time& stamp, const MessageRef& message) override;

    // Writes the last message of every cumulative topic.
    void finish();

    // Name and number of messages of every topic written, in the order of the topic table.
    std::vector<std::pair<std::string, std::uint64_t>> topic_counts() const;

private:
    // The last message of a cumulative topic and its time, kept for finish().
    struct Kept {
        MessageRef message;
        ros::Time stamp;
        std::uint32_t sequence;
    };

    // `sequence` is the number the live node's publisher would give the message: per topic,
    // from 0.
    void write_to_bag(const TopicSpec& topic, const ros::Time& stamp, const MessageRef& message,
                      std::uint32_t sequence);

    static constexpr const char* kCallerId = "/orvex_raw2bag";

    const Settings& settings_;
    BagWriter* bag_;
    CsvWriter* csv_;
    std::array<std::optional<std::uint32_t>, kTopicCount> connections_{};  // by TopicId
    std::array<std::uint32_t, kTopicCount> sequence_{};  // of the next message, by TopicId
    std::array<std::optional<Kept>, kTopicCount> kept_{};
};

}  // namespace orvex
