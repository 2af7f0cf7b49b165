/*
 * Publishes solution messages over DDS as ROS 2 CDR, with one writer per topic that is present for
 * the settings. The constructor resolves each topic's name through the naming and takes the ROS 2
 * type name from the topic's message type, or the diagnostic array for the diagnostics topic. It
 * then creates a writer with that topic's QoS. write and write_diagnostics look up the writer by
 * topic index and return early where there is none or no reader is matched. Otherwise they
 * serialize into the shared payload buffer and hand its bytes to the writer.
 */
#include "ros2/ros2_solution_sink.h"

#include <string>
#include <string_view>

#include "cdr/cdr_messages.h"
#include "cdr/ros2_types.h"
#include "msg/time.h"
#include "solution/ros2_qos.h"

namespace orvex {

std::string ros2_topic_name(const TopicSpec& topic, const Settings& settings,
                            const Ros2Naming& naming) {
    return naming.resolve_topic(topic_name(topic, settings));
}

Ros2SolutionSink::Ros2SolutionSink(dds::DdsParticipant& participant, const Settings& settings,
                                   const Ros2Naming& naming) {
    const auto create_writer = [&](const TopicSpec& topic, std::string_view ros2_type) {
        const std::string name = ros2_topic_name(topic, settings, naming);
        writers_[index_of(topic.id)] = std::make_unique<dds::DdsWriter>(
            participant, name, std::string(ros2_type), ros2_qos(topic, settings, name));
    };
    for (const TopicSpec& topic : topic_table()) {
        // A topic absent for the settings keeps a null writer, so write and writer() see nullptr
        // for it.
        if (!topic_present(topic, settings)) {
            continue;
        }
        if (topic.message_type) {
            visit_message_type(*topic.message_type, [&](auto tag) {
                using Message = typename decltype(tag)::type;
                create_writer(topic, ros2_type_info<Message>().name);
            });
        } else if (topic.id == TopicId::kDiagnostics) {
            create_writer(topic, ros2_type_info<msg::DiagnosticArray>().name);
        }
    }
}

std::optional<msg::Time> Ros2SolutionSink::receive_time() { return msg::wall_clock_now(); }

void Ros2SolutionSink::write(const TopicSpec& topic, const msg::Time& /*stamp*/,
                             const MessageRef& message) {
    dds::DdsWriter* writer = writers_[index_of(topic.id)].get();
    // Checking the audience first skips serialization entirely when no reader listens.
    if (writer == nullptr || !writer->has_audience()) {
        return;
    }
    // The buffer is shared by every message, so it is emptied first; its capacity is kept between
    // calls.
    payload_.clear();
    message.visit([this](const auto& m) { cdr_serialize(m, payload_); });
    writer->write(payload_.data(), payload_.size());
}

void Ros2SolutionSink::write_diagnostics(const msg::DiagnosticArray& message) {
    dds::DdsWriter* writer = writers_[index_of(TopicId::kDiagnostics)].get();
    if (writer == nullptr || !writer->has_audience()) {
        return;
    }
    payload_.clear();
    cdr_serialize(message, payload_);
    writer->write(payload_.data(), payload_.size());
}

}  // namespace orvex
