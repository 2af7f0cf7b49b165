#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "msg/messages.h"
#include "ros2/dds_participant.h"
#include "ros2/dds_writer.h"
#include "settings/ros2_arguments.h"
#include "settings/settings.h"
#include "solution/solution_sink.h"

namespace orvex {

// A topic's fully qualified ROS 2 name: its name for the settings (topic_name) resolved by
// `naming`. Throws RosArgumentError for a name that is no valid ROS topic name.
std::string ros2_topic_name(const TopicSpec& topic, const Settings& settings,
                            const Ros2Naming& naming);

// The DDS end: every message as ROS 2 CDR through one writer per topic of the table. The
// writers of the topics present for the settings are created up front, so that readers discover
// them at the start; each has the topic's ROS 2 QoS (ros2_qos). /tf goes out as one TFMessage per
// solution, as a tf broadcaster sends it; /diagnostics, which comes from the link rather than
// from solutions, through write_diagnostics. A message of a volatile topic that no reader is
// matched to is not even serialized (DdsWriter::has_audience). Receive time is the wall clock, as
// a ROS 1 node's clock without simulated time.
class Ros2SolutionSink final : public SolutionSink {
public:
    // The participant must outlive the sink. Topic names are resolved by `naming` (namespace,
    // remappings); throws RosArgumentError for a name that resolves to no valid topic name.
    Ros2SolutionSink(dds::DdsParticipant& participant, const Settings& settings,
                     const Ros2Naming& naming = {});

    std::optional<msg::Time> receive_time() override;
    void begin_solution(const SolutionRecord& /*record*/, const msg::Time& /*stamp*/) override {}
    void write(const TopicSpec& topic, const msg::Time& stamp, const MessageRef& message) override;
    // One message on /diagnostics; nothing where the topic is not present.
    void write_diagnostics(const msg::DiagnosticArray& message);

    // The writer of a topic, nullptr where the topic is not present (for tests and the node
    // announcement).
    const dds::DdsWriter* writer(TopicId topic) const { return writers_[index_of(topic)].get(); }

private:
    std::array<std::unique_ptr<dds::DdsWriter>, kTopicCount> writers_;
    std::vector<std::uint8_t> payload_;  // reused for every message
};

}  // namespace orvex
