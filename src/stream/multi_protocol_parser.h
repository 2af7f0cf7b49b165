#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "stream/stream_listener.h"
#include "stream/sub_parser.h"

namespace orvex {

// Cuts an unframed byte stream into frames through its sub-parsers.
//
// Recovery policy: one frame attempt runs at a time. Every byte is offered, in the order the
// sub-parsers were added, to those still matching the attempt; the first to complete a frame
// delivers it and the attempt ends. A byte on which the last candidate gives up (wrong sync
// byte, bad checksum) is consumed and not offered again: the next attempt begins with the
// byte after it. A frame that outgrows max_buffer_size is dropped whole, never delivered in
// part.
class MultiProtocolParser {
public:
    // Holds the largest UBX frame: 8 header and checksum bytes plus a 65535-byte payload.
    static constexpr std::size_t kDefaultMaxBufferSize = 8 + 65535;

    MultiProtocolParser();
    virtual ~MultiProtocolParser() = default;

    void add_sub_parser(std::shared_ptr<SubParser> sub_parser);
    // Registers the listener with every sub-parser already added that supports the protocol.
    void register_listener(const char* protocol_name,
                           const std::shared_ptr<StreamListener>& listener);
    void feed(const std::uint8_t* data, std::size_t length);
    void parse_byte(std::uint8_t byte);

    std::vector<std::shared_ptr<SubParser>> sub_parsers;
    std::vector<std::shared_ptr<SubParser>> candidates;
    std::unique_ptr<StreamQuantum::Bytes> buffer;
    std::size_t max_buffer_size = kDefaultMaxBufferSize;

private:
    // A run that outgrows the buffer adds room for the few bytes that usually follow it.
    static constexpr std::size_t kTrailerReserve = 16;

    // Leading bytes of data that every sub-parser rejects from idle.
    std::size_t count_rejected_by_all(const std::uint8_t* data, std::size_t size) const;
    // Appends bytes of the current attempt to the buffer, as parse_byte appends one.
    void collect(const std::uint8_t* data, std::size_t size);

    bool overflowed_ = false;  // the current attempt outgrew the buffer and will not be delivered
};

}  // namespace orvex
