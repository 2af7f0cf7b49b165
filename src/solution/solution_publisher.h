#pragma once

#include <array>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>

#include "msg/messages.h"
#include "settings/settings.h"
#include "solution/pose_stage.h"
#include "solution/solution_messages.h"
#include "solution/solution_sink.h"
#include "solution/topics.h"
#include "stream/stream_quantum.h"
#include "ubx/solution_record.h"

namespace orvex {

// Turns solution frames into messages and hands them to a sink, one end of the program. What
// goes out on which topic follows the topic table for the settings; the order of the messages
// within a solution is that of publish_solution. Lives for the whole process, so the pose
// stage's initial position and the path survive reconnections.
class SolutionPublisher {
public:
    // Publishes into `sink`, which must outlive this object.
    SolutionPublisher(const Settings& settings, std::ostream& console, SolutionSink& sink);

    // Called with every decoded solution after publishing, with whether it was published (for
    // the diagnostics).
    using SolutionObserver = std::function<void(const SolutionRecord&, bool published)>;

    // A new connection to the host begins: its warnings may be printed once again.
    void start_connection() {
        tow_warning_printed_ = false;
        gnss_time_warning_printed_ = false;
    }

    void set_solution_observer(SolutionObserver observer) {
        solution_observer_ = std::move(observer);
    }

    // Listener for every UBX frame: decodes and publishes class 0x02, id 0xE0; ignores the rest.
    void decode_ubx_solution_publish_ros(std::shared_ptr<StreamQuantum> quantum);

    // Publishes one decoded solution. A solution whose time of week cannot be a ROS time, or
    // with use_gnss_time whose UTC time cannot, is not published at all; a warning says so
    // once per connection. Returns whether the solution was published.
    bool publish_solution(const SolutionRecord& record);

    const PoseStage& pose_stage() const { return pose_stage_; }

private:
    bool sends(TopicId topic) const { return sends_[index_of(topic)]; }
    // Writes the message to the sink when the settings send the topic.
    void send(TopicId topic, const msg::Time& stamp, const MessageRef& message) {
        if (sends(topic)) {
            sink_.write(topic_spec(topic), stamp, message);
        }
    }

    const Settings& settings_;
    std::ostream& console_;
    SolutionSink& sink_;
    std::array<bool, kTopicCount> sends_{};  // topic_sent for the settings, by TopicId
    bool builds_standard_ = false;           // some topic of the standard set is sent
    bool runs_pose_stage_ = false;           // /pose_enu, /odom, /path or /tf is sent
    PoseStage pose_stage_;
    StandardMessages standard_;  // reused so that no message is rebuilt from scratch
    PoseOutputs pose_outputs_;
    msg::NavSatFix fix_;  // built only when /fix is sent
    msg::Imu imu_;        // built only when /imu is sent
    msg::TFMessage tf_;   // one transform
    SolutionObserver solution_observer_;
    bool tow_warning_printed_ = false;
    bool gnss_time_warning_printed_ = false;
};

}  // namespace orvex
