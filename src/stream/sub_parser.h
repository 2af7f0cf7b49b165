#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stream/stream_listener.h"
#include "stream/stream_quantum.h"

namespace orvex {

// Result of offering one byte to a sub-parser.
enum ParseResult : int {
    REJECTED = 0,     // the byte cannot start or continue a frame; the sub-parser is idle again
    IN_PROGRESS = 1,  // the byte was taken as part of a possible frame
    COMPLETE = 2,     // the byte completed a frame whose checksum matched
    INVALID = 3,      // the byte ended a frame whose checksum did not match
};

// Framing state machine of one protocol; also owns the listeners registered for it.
class SubParser {
public:
    virtual ~SubParser() = default;

    virtual int parse(std::uint8_t byte) = 0;
    // Back to idle with the frame's header fields cleared.
    virtual void reset() = 0;
    virtual std::vector<std::string> protocols() const = 0;
    // Builds the quantum of the frame just completed; called before any reset.
    virtual std::shared_ptr<StreamQuantum> create_quantum(
        std::unique_ptr<StreamQuantum::Bytes>&& bytes) = 0;

    void add_listener(std::shared_ptr<StreamListener> listener);
    bool supports(const std::string& name) const;
    // Turns the collected bytes into a quantum and offers it to every listener in order.
    void deliver(std::unique_ptr<StreamQuantum::Bytes>&& bytes);

    std::vector<std::shared_ptr<StreamListener>> listeners;
};

}  // namespace orvex
