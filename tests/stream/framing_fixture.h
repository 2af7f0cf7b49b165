#pragma once

// What the framing tests share: the parser as the node sets it up, with a UBX sub-parser that
// counts what it does, and the frames of a stream by the framing rule alone, found without
// the parser.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "stream/multi_protocol_parser.h"
#include "stream/stream_quantum.h"
#include "stream/ubx_sub_parser.h"

namespace orvex::test {

using Bytes = std::vector<std::uint8_t>;

// The UBX sub-parser, counting its INVALID results and the work it does: one per parse call
// and per fast-path call, plus every byte a fast path takes or skips one by one. A
// take_held_in_progress call looks at header and checksum bytes one by one but takes a
// payload whole: it counts as at most kHeldCallCost bytes.
class CountingUbxSubParser : public UbxSubParser {
public:
    static constexpr std::size_t kHeldCallCost = 8;

    int parse(std::uint8_t byte) override;
    std::size_t count_rejected_from_idle(const std::uint8_t* data, std::size_t size) const override;
    std::size_t take_in_progress(const std::uint8_t* data, std::size_t size) override;
    std::size_t take_held_in_progress(const HeldBytes& held, std::size_t from,
                                      std::size_t to) override;

    std::uint64_t invalid = 0;
    mutable std::uint64_t work = 0;
};

// A parser with one counting UBX sub-parser and one listener that keeps every quantum.
struct Pipeline {
    explicit Pipeline(std::size_t max_buffer_size = MultiProtocolParser::kDefaultMaxBufferSize);
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void feed(const Bytes& bytes) { parser.feed(bytes.data(), bytes.size()); }
    // The bytes of every quantum received, in order.
    std::vector<Bytes> frames() const;
    std::uint64_t delivered_bytes() const;

    MultiProtocolParser parser;
    std::shared_ptr<CountingUbxSubParser> ubx = std::make_shared<CountingUbxSubParser>();
    std::vector<std::shared_ptr<StreamQuantum>> received;
};

Bytes concat(std::initializer_list<Bytes> parts);

// The frames of a stream by the rule alone, plainly and in quadratic time: at each position, a
// frame when the bytes there are B5 62 and a header whose frame ends within the stream, is at
// most max_frame_size bytes long and has a matching checksum; then on after its end, else on
// at the next byte.
struct GreedyFrames {
    std::vector<Bytes> frames;
    std::uint64_t bad_checksums = 0;  // positions passed over where a whole frame failed
    std::size_t trailing = 0;         // bytes after the last frame
};
GreedyFrames greedy_frames(const Bytes& stream,
                           std::size_t max_frame_size = MultiProtocolParser::kDefaultMaxBufferSize);

}  // namespace orvex::test
