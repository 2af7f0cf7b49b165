#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/sub_parser.h"

namespace orvex {

// Recognises UBX frames: B5 62, class, id, little-endian 16-bit payload length N, N payload
// bytes and the two-byte 8-bit Fletcher checksum over class through payload; at most
// 8 + 65535 bytes.
//
// Recovery policy, as one attempt sees it: a wrong second sync byte rejects the attempt at
// once (REJECTED); a wrong checksum ends it as INVALID on the last checksum byte. The length
// field alone decides where an attempt ends, so a false header's length makes it take what
// follows until that many bytes have passed. What becomes of those bytes is the parser's
// policy (MultiProtocolParser): it looks at them again from the failed attempt's second byte,
// so a stray B5 before a frame (B5 B5 62 ...) or a false header in noise costs no frame.
class UbxSubParser : public SubParser {
public:
    static constexpr std::uint8_t kSync1 = 0xB5;
    static constexpr std::uint8_t kSync2 = 0x62;

    int parse(std::uint8_t byte) override;
    void reset() override;
    std::vector<std::string> protocols() const override;
    std::shared_ptr<StreamQuantum> create_quantum(
        std::unique_ptr<StreamQuantum::Bytes>&& bytes) override;
    // Every byte before the next 0xB5.
    std::size_t count_rejected_from_idle(const std::uint8_t* data, std::size_t size) const override;
    // Every byte of a frame after the first sync byte and before the last checksum byte.
    std::size_t take_in_progress(const std::uint8_t* data, std::size_t size) override;
    // The same, a payload in O(1) from the held bytes' running sums.
    std::size_t take_held_in_progress(const HeldBytes& held, std::size_t from,
                                      std::size_t to) override;

    std::uint8_t length_low = 0;
    std::size_t payload_length = 0;
    std::uint8_t msg_class = 0;
    std::uint8_t msg_id = 0;
    std::uint32_t state = 0;
    std::size_t remaining = 0;
    std::uint8_t ck_a = 0;
    std::uint8_t ck_b = 0;
    std::uint8_t rx_ck_a = 0;
    std::uint8_t rx_ck_b = 0;

private:
    // The loop of both take functions; add_payload(at, count) adds data[at, at + count) of the
    // payload to the running checksum.
    template <typename AddPayload>
    std::size_t take_until_decision(const std::uint8_t* data, std::size_t size,
                                    AddPayload add_payload);

    void checksum_step(std::uint8_t byte) {
        ck_a = static_cast<std::uint8_t>(ck_a + byte);
        ck_b = static_cast<std::uint8_t>(ck_b + ck_a);
    }
};

}  // namespace orvex
