#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tf2_msgs/TFMessage.h>

#include "convert/csv_writer.h"
#include "rosbag1/bag_writer.h"
#include "settings/settings.h"
#include "solution/solution_sink.h"

namespace orvex {

// The offline end of solution publishing: each message goes into a bag under the topic the
// live node publishes it on, stamped and timed with the solution's stamp; each solution is a
// row of the table. Either output may be absent. The transforms go to /tf as
// tf2_msgs/TFMessage, one transform each, as rosbag record stores a tf broadcaster's; /path,
// which the live node re-sends whole with every solution, is written once by finish().
class OfflineSink final : public SolutionSink {
public:
    // `bag` and `csv` may be null; both must outlive the sink.
    OfflineSink(const Settings& settings, BagWriter* bag, CsvWriter* csv);

    std::optional<ros::Time> receive_time() override { return std::nullopt; }
    void begin_solution(const SolutionRecord& record, const ros::Time& stamp) override;

    void publish(SolutionTopic topic, const std_msgs::UInt8& message) override {
        write(topic, message);
    }
    void publish(SolutionTopic topic, const std_msgs::UInt16& message) override {
        write(topic, message);
    }
    void publish(SolutionTopic topic, const std_msgs::Bool& message) override {
        write(topic, message);
    }
    void publish(SolutionTopic topic, const geometry_msgs::PointStamped& message) override {
        write(topic, message);
    }
    void publish(SolutionTopic topic, const geometry_msgs::Vector3Stamped& message) override {
        write(topic, message);
    }
    void publish(SolutionTopic topic, const sensor_msgs::TimeReference& message) override {
        write(topic, message);
    }
    void publish(SolutionTopic topic, const sensor_msgs::NavSatFix& message) override {
        write(topic, message);
    }
    void publish(SolutionTopic topic, const sensor_msgs::Imu& message) override {
        write(topic, message);
    }
    void publish(SolutionTopic topic,
                 const geometry_msgs::PoseWithCovarianceStamped& message) override {
        write(topic, message);
    }
    void publish(SolutionTopic topic, const nav_msgs::Odometry& message) override {
        write(topic, message);
    }
    // Remembers the path; finish() writes it.
    void publish(SolutionTopic topic, const CappedPath& message) override {
        path_ = &message;
        ++sequence_[static_cast<std::size_t>(topic)];
    }
    void send_transform(const geometry_msgs::TransformStamped& transform) override;

    // Writes /path once, as it stands after the last solution, when there is one.
    void finish();

    // Name and number of messages of every topic written, in the live node's topic order
    // with /tf before /path.
    std::vector<std::pair<std::string, std::uint64_t>> topic_counts() const;

private:
    // Connection slots: one per solution topic, then /tf.
    static constexpr std::size_t kTfSlot = kSolutionTopicCount;

    template <class Message>
    void write(SolutionTopic topic, const Message& message) {
        const auto slot = static_cast<std::size_t>(topic);
        write_slot<Message>(slot, message, sequence_[slot]++);
    }
    // The live node's publishers number the headers of what they send, per topic from 0;
    // `sequence` is that number, counted by the caller.
    template <class Message>
    void write_slot(std::size_t slot, const Message& message, std::uint32_t sequence) {
        if (bag_ == nullptr) {
            return;
        }
        std::optional<std::uint32_t>& connection = connections_[slot];
        if (!connection) {
            connection = bag_->add_connection<Message>(topic_name(slot), kCallerId, latched(slot));
        }
        constexpr bool kHasHeader =
            ros::message_traits::HasHeader<Message>::value || std::is_same_v<Message, CappedPath>;
        bag_->write(*connection, stamp_, message,
                    kHasHeader ? std::optional<std::uint32_t>(sequence) : std::nullopt);
    }
    std::string topic_name(std::size_t slot) const;
    static bool latched(std::size_t slot);

    static constexpr const char* kCallerId = "/orvex_raw2bag";

    const Settings& settings_;
    BagWriter* bag_;
    CsvWriter* csv_;
    ros::Time stamp_;
    std::array<std::optional<std::uint32_t>, kSolutionTopicCount + 1> connections_{};
    std::array<std::uint32_t, kSolutionTopicCount + 1> sequence_{};  // of the next message
    tf2_msgs::TFMessage tf_;
    const CappedPath* path_ = nullptr;
};

}  // namespace orvex
