#include "stream/ubx_sub_parser.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvex {

namespace {

// Adds `size` payload bytes to the running checksum (a, b). Over n bytes x[0..n-1], a grows by
// the sum of x and b by n times the old a plus the sum of (n - i) * x[i]; both are taken modulo
// 256, which 32-bit wrap-around keeps, so blocks of 16 bytes give the byte-by-byte result. The
// last partial block, and everything where the vector instructions are missing, goes byte by
// byte.
void add_payload_to_checksum(const std::uint8_t* data, std::size_t size, std::uint8_t& ck_a,
                             std::uint8_t& ck_b) {
    std::uint8_t a = ck_a;
    std::uint8_t b = ck_b;
    std::size_t done = 0;
#if defined(__SSE2__)
    constexpr std::size_t kBlock = 16;
    const std::size_t blocks = size / kBlock * kBlock;
    if (blocks > 0) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i weights_low = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
        const __m128i weights_high = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
        // Per 32-bit lane: the sum of the bytes so far, and b's growth without the old a.
        __m128i sums = zero;
        __m128i growth = zero;
        for (std::size_t at = 0; at < blocks; at += kBlock) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));  // NOLINT
            const __m128i weighted =
                _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), weights_low),
                              _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), weights_high));
            growth = _mm_add_epi32(growth, _mm_add_epi32(_mm_slli_epi32(sums, 4), weighted));
            sums = _mm_add_epi32(sums, _mm_sad_epu8(bytes, zero));
        }
        const auto sum_lanes = [](__m128i lanes) {
            lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
            lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
            return static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes));
        };
        b = static_cast<std::uint8_t>(b + static_cast<std::uint32_t>(blocks) * a +
                                      sum_lanes(growth));
        a = static_cast<std::uint8_t>(a + sum_lanes(sums));
        done = blocks;
    }
#endif
    for (std::size_t k = done; k < size; ++k) {
        a = static_cast<std::uint8_t>(a + data[k]);
        b = static_cast<std::uint8_t>(b + a);
    }
    ck_a = a;
    ck_b = b;
}

}  // namespace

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

template <typename AddPayload>
std::size_t UbxSubParser::take_until_decision(const std::uint8_t* data, std::size_t size,
                                              AddPayload add_payload) {
    // The states of parse in which a byte is IN_PROGRESS, byte for byte the same steps; stops
    // before a byte that parse would answer otherwise (a wrong second sync byte, the last
    // checksum byte) and at idle, where a frame has yet to begin. A payload run goes to
    // add_payload whole.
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
                add_payload(i, taken);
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

std::size_t UbxSubParser::take_in_progress(const std::uint8_t* data, std::size_t size) {
    return take_until_decision(data, size, [this, data](std::size_t at, std::size_t count) {
        add_payload_to_checksum(data + at, count, ck_a, ck_b);
    });
}

std::size_t UbxSubParser::take_held_in_progress(const HeldBytes& held, std::size_t from,
                                                std::size_t to) {
    // The payload's sums come from the held bytes' running sums: a checksum step over n bytes
    // adds their a to ck_a, and n times the old ck_a plus their b to ck_b.
    return take_until_decision(
        held.data() + from, to - from, [this, &held, from](std::size_t at, std::size_t count) {
            const FletcherSums sums = held.fletcher(from + at, from + at + count);
            ck_b =
                static_cast<std::uint8_t>(ck_b + static_cast<std::uint8_t>(count) * ck_a + sums.b);
            ck_a = static_cast<std::uint8_t>(ck_a + sums.a);
        });
}

std::shared_ptr<StreamQuantum> UbxSubParser::create_quantum(
    std::unique_ptr<StreamQuantum::Bytes>&& bytes) {
    return std::make_shared<StreamQuantum>(
        std::initializer_list<StreamQuantum::NamedValue>{
            {"cls", msg_class}, {"id", msg_id}, {"len", payload_length}},
        std::move(bytes));
}

}  // namespace orvex
