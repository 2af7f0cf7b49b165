#pragma once

#include <optional>

#include "solution/solution_sink.h"

namespace orvex {

// Two ends at once from the same decoded solutions (the ROS 1 node with --ros2): every message
// goes to both, stamped alike; the receive time is the first end's, so that both carry the same
// headers.
class FanOutSink final : public SolutionSink {
public:
    // Both must outlive this object.
    FanOutSink(SolutionSink& first, SolutionSink& second) : first_(first), second_(second) {}

    std::optional<msg::Time> receive_time() override { return first_.receive_time(); }
    void begin_solution(const SolutionRecord& record, const msg::Time& stamp) override {
        first_.begin_solution(record, stamp);
        second_.begin_solution(record, stamp);
    }
    void write(const TopicSpec& topic, const msg::Time& stamp, const MessageRef& message) override {
        first_.write(topic, stamp, message);
        second_.write(topic, stamp, message);
    }

private:
    SolutionSink& first_;
    SolutionSink& second_;
};

}  // namespace orvex
