#pragma once

#include <cstddef>
#include <cstdint>

#include "stream/sub_parser.h"

namespace orvex {

// Recognises UBX frames: B5 62, class, id, little-endian 16-bit payload length N, N payload
// bytes and the two-byte 8-bit Fletcher checksum over class through payload.
//
// Recovery policy: a wrong sync byte rejects the attempt at once (the byte is not looked at
// again as a new first sync byte); a wrong checksum ends the frame as INVALID. The length
// field alone decides where a frame ends, so a too-large length swallows what follows until
// that many bytes have passed.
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
    void checksum_step(std::uint8_t byte) {
        ck_a = static_cast<std::uint8_t>(ck_a + byte);
        ck_b = static_cast<std::uint8_t>(ck_b + ck_a);
    }
};

}  // namespace orvex
