#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/bag_parts.h"
#include "convert/csv_writer.h"
#include "settings/settings.h"
#include "solution/pose_stage.h"
#include "solution/solution_sink.h"
#include "solution/topics.h"

namespace orvex {

// The offline end of solution publishing: each message goes into a bag or MCAP file under the topic
// the live node publishes it on, its header numbered as a ROS publisher numbers it, with the
// solution's stamp as its time; each solution is a row of the table. Either output may be
// absent. A cumulative topic (/path), which the live node re-sends whole with every solution,
// is written once, as it stands after the last solution, by finish(). A bag split into parts
// gets its next part before the solution that fills the current one, and each part its own
// /path: the poses of that part's solutions (at most --path_max_length).
class OfflineSink final : public SolutionSink {
public:
    // `bags` and `csv` may be null; both must outlive the sink.
    OfflineSink(const Settings& settings, BagParts* bags, CsvWriter* csv);

    std::optional<msg::Time> receive_time() override { return std::nullopt; }
    void begin_solution(const SolutionRecord& record, const msg::Time& stamp) override;
    void write(const TopicSpec& topic, const msg::Time& stamp, const MessageRef& message) override;

    // Writes the last message of every cumulative topic; of a split bag, the last part's path.
    void finish();

    // Name and number of messages of every topic written (all parts together), in the order
    // of the topic table.
    std::vector<std::pair<std::string, std::uint64_t>> topic_counts() const;

private:
    // The last message of a cumulative topic and its time, kept for finish().
    struct Kept {
        MessageRef message;
        msg::Time stamp;
        std::uint32_t sequence;
    };

    // `sequence` is the number the live node's publisher would give the message: per topic,
    // from 0.
    void write_to_bag(const TopicSpec& topic, const msg::Time& stamp, const MessageRef& message,
                      std::uint32_t sequence);
    // The path gained this solution's pose: the current part's path gains it too.
    void extend_part_path(const msg::CappedPath& path);
    // The current part's /path, when the bag is split and the path published.
    void write_part_path();

    const Settings& settings_;
    BagParts* bags_;
    CsvWriter* csv_;
    std::array<std::uint32_t, kTopicCount> sequence_{};  // of the next message, by TopicId
    std::array<std::uint64_t, kTopicCount> counts_{};    // written, all parts, by TopicId
    std::array<std::optional<Kept>, kTopicCount> kept_{};
    std::optional<msg::CappedPath> part_path_;
};

}  // namespace orvex
