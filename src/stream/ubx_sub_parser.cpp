#include "stream/ubx_sub_parser.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace orvex {

int UbxSubParser::parse(std::uint8_t byte) {
    switch (state) {
        case 0:
            if (byte != kSync1) {
                reset();
                return REJECTED;
            }
            state = 1;
            return IN_PROGRESS;
        case 1:
            if (byte != kSync2) {
                reset();
                return REJECTED;
            }
            state = 2;
            return IN_PROGRESS;
        case 2:
            msg_class = byte;
            checksum_step(byte);
            state = 3;
            return IN_PROGRESS;
        case 3:
            msg_id = byte;
            checksum_step(byte);
            state = 4;
            return IN_PROGRESS;
        case 4:
            length_low = byte;
            checksum_step(byte);
            state = 5;
            return IN_PROGRESS;
        case 5:
            checksum_step(byte);
            payload_length = static_cast<std::size_t>(byte) * 256 + length_low;
            remaining = payload_length;
            state = payload_length == 0 ? 7 : 6;
            return IN_PROGRESS;
        case 6:
            checksum_step(byte);
            if (--remaining == 0) {
                state = 7;
            }
            return IN_PROGRESS;
        case 7:
            rx_ck_a = byte;
            state = 8;
            return IN_PROGRESS;
        case 8:
            rx_ck_b = byte;
            state = 0;
            return (ck_a == rx_ck_a && ck_b == rx_ck_b) ? COMPLETE : INVALID;
        default:
            reset();
            return REJECTED;
    }
}

void UbxSubParser::reset() {
    length_low = 0;
    payload_length = 0;
    msg_class = 0;
    msg_id = 0;
    state = 0;
    remaining = 0;
    ck_a = 0;
    ck_b = 0;
    rx_ck_a = 0;
    rx_ck_b = 0;
}

std::vector<std::string> UbxSubParser::protocols() const { return {"UBX"}; }

std::size_t UbxSubParser::count_rejected_from_idle(const std::uint8_t* data,
                                                   std::size_t size) const {
    const void* sync = std::memchr(data, kSync1, size);
    return sync == nullptr
               ? size
               : static_cast<std::size_t>(static_cast<const std::uint8_t*>(sync) - data);
}

std::size_t UbxSubParser::take_in_progress(const std::uint8_t* data, std::size_t size) {
    // The states of parse in which a byte is IN_PROGRESS, byte for byte the same steps; stops
    // before a byte that parse would answer otherwise (a wrong second sync byte, the last
    // checksum byte) and at idle, where a frame has yet to begin.
    std::size_t i = 0;
    while (i < size) {
        const std::uint8_t byte = data[i];
        switch (state) {
            case 1:
                if (byte != kSync2) {
                    return i;
                }
                state = 2;
                break;
            case 2:
                msg_class = byte;
                checksum_step(byte);
                state = 3;
                break;
            case 3:
                msg_id = byte;
                checksum_step(byte);
                state = 4;
                break;
            case 4:
                length_low = byte;
                checksum_step(byte);
                state = 5;
                break;
            case 5:
                checksum_step(byte);
                payload_length = static_cast<std::size_t>(byte) * 256 + length_low;
                remaining = payload_length;
                state = payload_length == 0 ? 7 : 6;
                break;
            case 6: {
                const std::size_t taken = std::min(size - i, remaining);
                std::uint8_t a = ck_a;
                std::uint8_t b = ck_b;
                for (std::size_t k = i; k < i + taken; ++k) {
                    a = static_cast<std::uint8_t>(a + data[k]);
                    b = static_cast<std::uint8_t>(b + a);
                }
                ck_a = a;
                ck_b = b;
                remaining -= taken;
                if (remaining == 0) {
                    state = 7;
                }
                i += taken;
                continue;
            }
            case 7:
                rx_ck_a = byte;
                state = 8;
                break;
            default:  // idle, or the last checksum byte
                return i;
        }
        ++i;
    }
    return i;
}

std::shared_ptr<StreamQuantum> UbxSubParser::create_quantum(
    std::unique_ptr<StreamQuantum::Bytes>&& bytes) {
    return std::make_shared<StreamQuantum>(
        std::initializer_list<StreamQuantum::NamedValue>{
            {"cls", msg_class}, {"id", msg_id}, {"len", payload_length}},
        std::move(bytes));
}

}  // namespace orvex
