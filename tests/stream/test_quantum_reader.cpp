/*
 * Tests how QuantumReader decodes little-endian integers and doubles from a StreamQuantum's bytes.
 * A read succeeds only when at least one byte still follows the value; otherwise the target
 * becomes zero and the cursor stays put, while skip moves the cursor with no bound. Each case
 * builds its own quantum and reader, so cursor state never carries between cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stream/quantum_reader.h"

namespace orvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Holds the quantum in a shared_ptr with empty metadata and a heap copy of the bytes, because a
// reader built from a reference takes shared ownership through the quantum itself.
std::shared_ptr<StreamQuantum> make_quantum(const Bytes& bytes) {
    return std::make_shared<StreamQuantum>(std::map<std::string, std::uint64_t>{},
                                           std::make_unique<Bytes>(bytes));
}

const Bytes kEmptyFrame{0xB5, 0x62, 0x02, 0x15, 0x00, 0x00, 0x17, 0x47};

// Shifts out the IEEE bits lowest byte first, so the result is little-endian whatever the host
// order.
Bytes double_bytes(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    Bytes out;
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    return out;
}

// One read of the given width after skipping; the value is compared as its bit pattern
// widened to 64 bits (doubles as their IEEE bits).
struct ReadCase {
    const char* name;
    Bytes bytes;
    std::size_t skip;
    int width;  // 1, 2, 4 or 8 (double)
    std::uint64_t expected_bits;
    std::size_t expected_cursor;
};

// Each target starts nonzero (0xFF, -1, 1.5), so a failed read that left it untouched cannot pass
// as zero. Signed values pass through the unsigned type of their own width before widening: an
// int32 of -2 gives 0xFFFFFFFE, not a sign-extended 64-bit value.
std::uint64_t read_bits(QuantumReader& r, int width) {
    switch (width) {
        case 1: {
            std::uint8_t v = 0xFF;
            r.read(v);
            return v;
        }
        case 2: {
            std::int16_t v = -1;
            r.read(v);
            return static_cast<std::uint16_t>(v);
        }
        case 4: {
            std::int32_t v = -1;
            r.read(v);
            return static_cast<std::uint32_t>(v);
        }
        default: {
            double v = 1.5;
            r.read(v);
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            return bits;
        }
    }
}

TEST(QuantumReader, ReadsLittleEndianWithinStrictBound) {
    Bytes with_double{0xB5, 0x62};
    const Bytes d = double_bytes(-1234.5625);
    with_double.insert(with_double.end(), d.begin(), d.end());
    with_double.push_back(0x00);  // the bound is strict: one byte must follow the value
    std::uint64_t d_bits = 0;
    const double dv = -1234.5625;
    std::memcpy(&d_bits, &dv, sizeof d_bits);

    // With the 8-byte frame, skip 6 and a 1-byte read checks 6 + 1 < 8 and returns the byte at
    // index 6; skip 7 gives 8 < 8, which fails and leaves the cursor at 7. The double case has 11
    // bytes, so 2 + 8 < 11 holds and the cursor ends at 10.
    const std::vector<ReadCase> cases = {
        {"byte before the last", kEmptyFrame, 6, 1, 0x17, 7},
        {"last byte is never read", kEmptyFrame, 7, 1, 0, 7},
        {"int16 low byte first", kEmptyFrame, 0, 2, 0x62B5, 2},
        {"int16 ending on the last byte fails", kEmptyFrame, 6, 2, 0, 6},
        {"int32 two's complement", {0xFE, 0xFF, 0xFF, 0xFF, 0x00}, 0, 4, 0xFFFFFFFEU, 4},
        {"int32 exactly the frame fails", {0xFE, 0xFF, 0xFF, 0xFF}, 0, 4, 0, 0},
        {"double little-endian", with_double, 2, 8, d_bits, 10},
        {"double past the end yields 0.0", kEmptyFrame, 0, 8, 0, 0},
        {"skip beyond the end", kEmptyFrame, 100, 1, 0, 100},
        {"empty frame", {}, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        auto q = make_quantum(c.bytes);
        QuantumReader r(*q);
        r.skip(c.skip);
        EXPECT_EQ(read_bits(r, c.width), c.expected_bits) << c.name;
        EXPECT_EQ(r.cursor, c.expected_cursor) << c.name;
    }
}

TEST(QuantumReader, ChainGoesOnAfterAFailedRead) {
    auto q = make_quantum(kEmptyFrame);
    QuantumReader r(*q);
    std::uint8_t first = 0;
    double too_long = 1.0;
    std::uint8_t after = 0;
    // Traced: skip to 2, read 0x02 at index 2 (cursor 3); the double needs 3 + 8 < 8 and fails
    // with the cursor still 3, so the next byte comes from index 3.
    r.skip(2).read(first).read(too_long).read(after);
    EXPECT_EQ(first, 0x02);
    EXPECT_EQ(too_long, 0.0);
    EXPECT_EQ(after, 0x15);  // the failed double left the cursor where it was
    EXPECT_EQ(r.cursor, 4U);

    // Fields that fit are read, the rest are zero.
    auto seven = make_quantum({1, 2, 3, 4, 5, 6, 7});
    std::int16_t a = 0;
    std::int16_t b = 0;
    std::int16_t c = 0;
    std::int16_t d = 9;
    std::uint8_t e = 9;
    // With seven bytes, a, b and c end at cursors 2, 4 and 6 (each below 7); d needs 8 < 7 and e
    // needs 7 < 7, so both are zeroed.
    QuantumReader(seven).read(a).read(b).read(c).read(d).read(e);
    EXPECT_EQ(a, 0x0201);
    EXPECT_EQ(b, 0x0403);
    EXPECT_EQ(c, 0x0605);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(e, 0);
}

TEST(QuantumReader, NeedsASharedOwner) {
    StreamQuantum unowned({}, std::make_unique<Bytes>(kEmptyFrame));
    // A quantum on the stack has no shared owner, so building a reader from it throws.
    EXPECT_THROW(QuantumReader{unowned}, std::bad_weak_ptr);

    auto owned = make_quantum(kEmptyFrame);
    QuantumReader r(*owned);
    EXPECT_EQ(r.quantum, owned);

    auto no_bytes = std::make_shared<StreamQuantum>(std::map<std::string, std::uint64_t>{},
                                                    std::unique_ptr<Bytes>());
    // A quantum whose byte buffer is null reads as empty, so the target is zeroed.
    QuantumReader r2(no_bytes);
    std::uint8_t v = 9;
    r2.read(v);
    EXPECT_EQ(v, 0);
}

}  // namespace
}  // namespace orvex
