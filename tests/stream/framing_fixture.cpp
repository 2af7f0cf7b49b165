/*
 * Implements the shared framing test helpers. A UBX sub-parser subclass forwards each call to
 * UbxSubParser and adds to its work and invalid counters. Pipeline's constructor wires that
 * sub-parser and a listener into the parser, and frames and delivered_bytes read back what the
 * listener appended to received. greedy_frames scans a stream by the framing rule without the
 * parser, giving the reference frames, trailing count and checksum failures the parser is compared
 * against.
 */
#include "stream/framing_fixture.h"

#include <algorithm>

#include "stream/lambda_adapter.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {

int CountingUbxSubParser::parse(std::uint8_t byte) {
    ++work;
    const int result = UbxSubParser::parse(byte);
    if (result == INVALID) {
        ++invalid;
    }
    return result;
}

std::size_t CountingUbxSubParser::count_rejected_from_idle(const std::uint8_t* data,
                                                           std::size_t size) const {
    // Example: 5 rejected of 10 bytes adds 6 work; 10 rejected of 10 adds 10, since no sync byte
    // follows inside the span.
    const std::size_t rejected = UbxSubParser::count_rejected_from_idle(data, size);
    work += std::min(rejected + 1, size);  // up to and with the sync byte that ends the run
    return rejected;
}

std::size_t CountingUbxSubParser::take_in_progress(const std::uint8_t* data, std::size_t size) {
    const std::size_t taken = UbxSubParser::take_in_progress(data, size);
    // One for the call plus every byte taken, since this fast path takes bytes one by one.
    work += 1 + taken;
    return taken;
}

std::size_t CountingUbxSubParser::take_held_in_progress(const HeldBytes& held, std::size_t from,
                                                        std::size_t to) {
    const std::size_t taken = UbxSubParser::take_held_in_progress(held, from, to);
    // Capped: taking 4096 held bytes adds 9, not 4097, so the work count stays linear when held
    // payloads are taken whole.
    work += 1 + std::min(taken, kHeldCallCost);
    return taken;
}

Pipeline::Pipeline(std::size_t max_buffer_size) {
    parser.max_buffer_size = max_buffer_size;
    parser.add_sub_parser(ubx);
    // Registered after add_sub_parser, since a "UBX" listener registered before the sub-parser
    // exists receives nothing.
    parser.register_listener(
        "UBX", std::make_shared<LambdaAdapter>(
                   [this](std::shared_ptr<StreamQuantum> q) { received.push_back(std::move(q)); }));
}

std::vector<Bytes> Pipeline::frames() const {
    std::vector<Bytes> out;
    for (const auto& q : received) {
        // A null quantum or one without bytes gives an empty entry, keeping positions aligned with
        // received.
        out.push_back(q && q->bytes ? *q->bytes : Bytes{});
    }
    return out;
}

std::uint64_t Pipeline::delivered_bytes() const {
    std::uint64_t total = 0;
    for (const auto& q : received) {
        // length is the whole frame, including its 8 bytes of header and checksum, as run() checks
        // against int_meta len + 8.
        total += q->length;
    }
    return total;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

GreedyFrames greedy_frames(const Bytes& stream, std::size_t max_frame_size) {
    constexpr std::size_t kHeader = 6;
    constexpr std::size_t kOverhead = 8;
    GreedyFrames out;
    std::size_t last_end = 0;
    std::size_t at = 0;
    // 8 bytes is two sync, class, id, two length and two checksum bytes; a position with fewer
    // left can hold no frame.
    while (at + kOverhead <= stream.size()) {
        if (stream[at] == 0xB5 && stream[at + 1] == 0x62) {
            // Little-endian length: bytes 00 01 give 256.
            const std::size_t payload = stream[at + 4] + 256U * stream[at + 5];
            const std::size_t total = kOverhead + payload;
            // A frame over the limit or running past the stream's end is passed over without
            // counting as a bad checksum.
            if (total <= max_frame_size && at + total <= stream.size()) {
                // The checksum covers class, id, length and payload: 4 + payload bytes from at +
                // 2.
                const Checksum sum = fletcher(stream.data() + at + 2, kHeader - 2 + payload);
                if (sum.ck_a == stream[at + total - 2] && sum.ck_b == stream[at + total - 1]) {
                    out.frames.emplace_back(
                        stream.begin() + static_cast<std::ptrdiff_t>(at),
                        stream.begin() + static_cast<std::ptrdiff_t>(at + total));
                    // Jumping past the frame means frames inside its payload are never found.
                    at += total;
                    last_end = at;
                    continue;
                }
                ++out.bad_checksums;
            }
        }
        // Otherwise move on by one byte only, so a frame starting inside a false start is still
        // found.
        ++at;
    }
    // The whole stream when no frame was found.
    out.trailing = stream.size() - last_end;
    return out;
}

}  // namespace orvex::test
