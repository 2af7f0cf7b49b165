#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stream/held_bytes.h"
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

    // Fast paths that MultiProtocolParser takes over runs of bytes; each must have exactly the
    // effect of the parse calls it stands for. The defaults take nothing. parse is not called
    // for the bytes they take: a subclass that overrides parse to watch IN_PROGRESS or
    // REJECTED bytes must override them too (COMPLETE and INVALID always come from parse).

    // How many of the leading bytes of data parse would answer REJECTED, each on its own,
    // right after a reset. 0 when the sub-parser cannot tell cheaply.
    virtual std::size_t count_rejected_from_idle(const std::uint8_t* data, std::size_t size) const;
    // Takes, as parse would, leading bytes of data that parse would answer IN_PROGRESS, and
    // returns how many it took. May stop early; 0 when it takes none.
    virtual std::size_t take_in_progress(const std::uint8_t* data, std::size_t size);
    // The same for the held bytes [from, to): bytes of a failed attempt that the parser looks
    // at again. Their running sums let a sub-parser take a payload at a cost that does not grow
    // with its length, which keeps the parser linear however many attempts overlap. The default
    // is take_in_progress over those bytes.
    virtual std::size_t take_held_in_progress(const HeldBytes& held, std::size_t from,
                                              std::size_t to);

    void add_listener(std::shared_ptr<StreamListener> listener);
    bool supports(const std::string& name) const;
    // Turns the collected bytes into a quantum and offers it to every listener in order.
    void deliver(std::unique_ptr<StreamQuantum::Bytes>&& bytes);

    std::vector<std::shared_ptr<StreamListener>> listeners;
};

}  // namespace orvex
