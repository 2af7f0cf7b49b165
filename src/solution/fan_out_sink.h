#pragma once

#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "solution/solution_sink.h"

namespace orvex {

// Several ends at once from the same decoded solutions (the ROS 1 node with --ros2, the
// converter writing several files): every message goes to each end in order, stamped alike; the
// receive time is the first end's, so that all carry the same headers.
class FanOutSink final : public SolutionSink {
public:
    // The ends must outlive this object; there must be at least one.
    explicit FanOutSink(std::vector<SolutionSink*> ends) : ends_(std::move(ends)) {
        if (ends_.empty()) {
            throw std::invalid_argument("FanOutSink: no end");
        }
    }

    std::optional<msg::Time> receive_time() override { return ends_.front()->receive_time(); }
    void begin_solution(const SolutionRecord& record, const msg::Time& stamp) override {
        for (SolutionSink* end : ends_) {
            end->begin_solution(record, stamp);
        }
    }
    void write(const TopicSpec& topic, const msg::Time& stamp, const MessageRef& message) override {
        for (SolutionSink* end : ends_) {
            end->write(topic, stamp, message);
        }
    }

private:
    std::vector<SolutionSink*> ends_;
};

}  // namespace orvex
