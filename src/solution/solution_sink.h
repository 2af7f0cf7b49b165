#pragma once

#include <optional>

#include "msg/time.h"
#include "solution/message_ref.h"
#include "solution/topics.h"
#include "ubx/solution_record.h"

namespace orvex {

// Where the messages of a solution go: the last, thin step of publishing, one end of the
// program (the live ROS 1 node, the offline converter, a recording in tests). Message building
// and every decision about what goes out stay in SolutionPublisher; an end only writes what it
// is given. Its one method for messages does not grow with message types: a MessageRef knows
// its ROS 1 type, checksum, definition and serialisation, and an end that speaks another
// encoding converts message.visit(...) in one place.
class SolutionSink {
public:
    SolutionSink() = default;
    virtual ~SolutionSink() = default;
    SolutionSink(const SolutionSink&) = delete;
    SolutionSink& operator=(const SolutionSink&) = delete;
    SolutionSink(SolutionSink&&) = delete;
    SolutionSink& operator=(SolutionSink&&) = delete;

    // When the solution being published was received, or nothing where there is no receive
    // time (offline): headers that would carry it then carry the solution's own stamp.
    virtual std::optional<msg::Time> receive_time() = 0;

    // The messages of one solution follow, their headers stamped `stamp`.
    virtual void begin_solution(const SolutionRecord& record, const msg::Time& stamp) = 0;

    // One message on one topic of the table. `stamp` is the time of the solution it belongs
    // to (the record time of a bag). The message lives until the next write, that of a
    // cumulative topic (the path) as long as the SolutionPublisher.
    virtual void write(const TopicSpec& topic, const msg::Time& stamp,
                       const MessageRef& message) = 0;
};

}  // namespace orvex
