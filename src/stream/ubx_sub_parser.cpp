#include "stream/ubx_sub_parser.h"

#include <map>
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

std::shared_ptr<StreamQuantum> UbxSubParser::create_quantum(
    std::unique_ptr<StreamQuantum::Bytes>&& bytes) {
    const std::map<std::string, std::uint64_t> meta{
        {"cls", msg_class}, {"id", msg_id}, {"len", payload_length}};
    return std::make_shared<StreamQuantum>(meta, std::move(bytes));
}

}  // namespace orvex
