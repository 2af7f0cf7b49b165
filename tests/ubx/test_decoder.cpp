/*
 * Tests the UBX solution decoder against frames built by the test encoder. It first checks that
 * the encoder puts each field at its wire offset and gives each extension its hand-worked size. It
 * then decodes through the same multi-protocol parser and UBX sub-parser path, recovering the
 * fixed part and walking the optional extension. The walk cases fix which reference-station
 * position and which sensor rate block the record ends up with. Further tests cover payloads cut
 * short, quanta that are not frames, a null quantum that throws, and decoding that makes no heap
 * allocation, counted by a replaced global operator new.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "stream/lambda_adapter.h"
#include "stream/multi_protocol_parser.h"
#include "stream/ubx_sub_parser.h"
#include "ubx/solution_decoder.h"
#include "ubx/ubx_encoder.h"

// Counts heap allocations of this test program, to show that decoding makes none.
namespace {
// Incremented by every call to the replaced operator new in this program;
// DecodesWithoutHeapAllocation reads it just before and just after one decode call.
std::size_t g_allocations = 0;
}  // namespace

// Out of line, so that the compiler pairs new with delete and never sees malloc and free.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++g_allocations;
    // A zero-size new must still return a usable non-null pointer, and malloc(0) may return null,
    // which here would be taken as failure; asking for one byte avoids that.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    // The throwing form of new reports failure with std::bad_alloc; no new-handler is tried.
    throw std::bad_alloc();
}
// Both delete forms release with std::free, pairing with the std::malloc in operator new.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
// The sized form ignores the size, since free needs none.
[[gnu::noinline]] void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }

namespace orvex {
namespace {

using Rate = std::array<double, 6>;

// NaN is what these tests expect in pos_reference_station and rate_block when the extension
// supplies no position or rate block; records are compared through record_differences, which the
// tests expect to report no difference between NaN and NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr SolutionRecord::Vec3 kNoPosition{kNaN, kNaN, kNaN};
constexpr Rate kNoRate{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};
// Each coordinate and rate is a sum of powers of two, so it is exact in binary and survives encode
// and decode bit for bit. A and B differ in every component, so a wrong pick shows.
constexpr SolutionRecord::Vec3 kStationA{47.375, 8.5625, 430.25};
constexpr SolutionRecord::Vec3 kStationB{-33.875, 151.1875, 12.5};
constexpr Rate kRateA{1.5, -2.25, 3.125, 4.0625, -5.5, 6.75};
constexpr Rate kRateB{-10.5, 20.25, -30.125, 40.0625, 50.5, -60.75};
// Bit 7 of content_mask marks a rate block; rate_entry always sets it, and EveryOptionalBlockSize
// leaves it out of its loop.
constexpr std::uint32_t kRateBit = 1u << 7;

// Decodes every solution frame in stream as the node does: UBX sub-parser, listener adapter.
std::vector<SolutionRecord> decode_stream(const Bytes& stream, bool decode_extension) {
    MultiProtocolParser parser;
    parser.add_sub_parser(std::make_shared<UbxSubParser>());
    std::vector<SolutionRecord> records;
    parser.register_listener(
        "UBX", std::make_shared<LambdaAdapter>([&](std::shared_ptr<StreamQuantum> quantum) {
            SolutionRecord record;
            // A fresh record per frame, so nothing carries over from an earlier frame in the
            // stream.
            decode_ubx_solution(record, std::move(quantum), decode_extension);
            records.push_back(record);
        }));
    // The listener runs during feed, so records holds every decoded frame when feed returns.
    parser.feed(stream.data(), stream.size());
    return records;
}

// Skips the parser: make_ubx_quantum wraps the frame bytes directly as the quantum the decoder
// reads.
SolutionRecord decode_frame(const Bytes& frame, bool decode_extension) {
    SolutionRecord record;
    decode_ubx_solution(record, make_ubx_quantum(frame), decode_extension);
    return record;
}

SolutionRecord decode_payload(const Bytes& payload, bool decode_extension) {
    // Any payload, including one cut short, gets a complete frame around it, so only the payload
    // length differs from a full frame.
    return decode_frame(encode_ubx_frame(0x02, 0xE0, payload), decode_extension);
}

// Only the content mask and rate block are set; name length, present flag and item counts keep the
// SensorEntry defaults, and the rate-only size case shows the result is a present entry with an
// empty name.
SensorEntry rate_entry(const Rate& rate, std::uint32_t other_bits = 0) {
    SensorEntry entry;
    entry.content_mask = kRateBit | other_bits;
    entry.rate_block = rate;
    return entry;
}

// Gives all three item groups the same count, so one argument sets how many items of each kind
// follow the blocks.
SensorEntry entry_with(std::uint32_t content_mask, std::uint8_t items) {
    SensorEntry entry;
    entry.name_length = 5;
    entry.content_mask = content_mask;
    entry.items_a = items;
    entry.items_b = items;
    entry.items_c = items;
    return entry;
}

// Reads bytes one at a time through bytes.at, so a field running past the end throws
// std::out_of_range instead of reading beyond the buffer; memcpy then gives a double back bit for
// bit.
template <typename T>
T little_endian_at(const Bytes& bytes, std::size_t offset) {
    std::uint64_t raw = 0;
    for (std::size_t k = 0; k < sizeof(T); ++k) {
        raw |= static_cast<std::uint64_t>(bytes.at(offset + k)) << (8 * k);
    }
    T value{};
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// The encoder that all tests rely on puts each field where the host does.
TEST(SolutionEncoder, FollowsTheWireTable) {
    const SolutionRecord r = make_distinct_record();
    const Bytes payload = encode_solution_payload(r, nullptr);
    // The 370 bytes run from id at 0 to num_sats at 369, the fixed part with no extension.
    ASSERT_EQ(payload.size(), 370u);
    EXPECT_EQ(payload[0], r.id);
    EXPECT_EQ(little_endian_at<std::uint16_t>(payload, 1), r.status_word);
    EXPECT_EQ(little_endian_at<std::uint16_t>(payload, 3), r.week);
    EXPECT_EQ(little_endian_at<std::int16_t>(payload, 13), r.reserved_a);
    EXPECT_EQ(little_endian_at<std::int16_t>(payload, 23), r.reserved_c);
    EXPECT_EQ(payload[369], r.num_sats);
    // Each vector takes 24 bytes, so pos_llh[2] sits at 25 + 16 = 41. reserved_tail holds twelve
    // doubles from 273, which puts [11] at 273 + 88 = 361, ending just before num_sats at 369.
    const std::vector<std::pair<std::size_t, double>> doubles = {
        {5, r.tow},
        {15, r.reserved_b},
        {25, r.pos_llh[0]},
        {41, r.pos_llh[2]},
        {49, r.pos_xyz[0]},
        {73, r.pos[0]},
        {97, r.pos_stddev[0]},
        {121, r.vel[0]},
        {145, r.vel_stddev[0]},
        {169, r.acc[0]},
        {193, r.reserved_vec[0]},
        {217, r.att_euler[0]},
        {233, r.att_euler[2]},
        {241, r.att_euler_stddev[0]},
        {265, r.accuracy},
        {273, r.reserved_tail[0]},
        {329, r.reserved_tail[7]},
        {337, r.reserved_tail[8]},
        {361, r.reserved_tail[11]},
    };
    for (const auto& [offset, value] : doubles) {
        EXPECT_EQ(little_endian_at<double>(payload, offset), value) << "offset " << offset;
    }

    // Extension sizes, worked out by hand from the wire table.
    SolutionRecord no_sats = r;
    no_sats.num_sats = 0;
    SolutionRecord all_sats = r;
    all_sats.num_sats = 255;
    SensorEntry everything = entry_with(0xFFFFFF, 0);
    everything.name_length = 2;
    everything.items_a = 1;
    everything.items_b = 2;
    everything.items_c = 3;
    // Every mask bit and 9 items of each kind, yet present is 0: the "absent sensor" size shows
    // none of it is written.
    SensorEntry absent = entry_with(0xFFFFFF, 9);
    absent.present = 0;
    struct SizeCase {
        const char* name;
        SolutionRecord record;
        SolutionExtension ext;
        std::size_t payload_size;
    };
    // With no satellites, 370 bytes plus three count bytes give 373. For "rate only" an entry
    // header of 1 + 4 + 1 bytes (empty name) follows, then six doubles (48) and three item counts
    // (3), totalling 430. An absent entry stops after its header: 373 + 1 + 5 + 4 + 1 = 384.
    const std::vector<SizeCase> sizes = {
        {"three zero counts", no_sats, {}, 373},
        {"255 satellite blocks", all_sats, {}, 370 + 4590 + 3},
        {"station with position", no_sats, {{{1, kStationA, 0}}, 0, {}}, 373 + 137},
        {"station without position", no_sats, {{{0, kStationA, 3}}, 0, {}}, 373 + 137 + 30},
        {"auxiliary blocks", no_sats, {{}, 2, {}}, 373 + 142},
        {"absent sensor", no_sats, {{}, 0, {absent}}, 373 + 1 + 5 + 4 + 1},
        {"rate only", no_sats, {{}, 0, {rate_entry(kRateA)}}, 373 + 1 + 4 + 1 + 48 + 3},
        // Blocks 490 bytes; items 1 * (3 + 48) + 2 * (3 + 32) + 3 * (3 + 16).
        {"every block", no_sats, {{}, 0, {everything}}, 373 + 1 + 2 + 4 + 1 + 490 + 3 + 178},
    };
    for (const SizeCase& c : sizes) {
        EXPECT_EQ(encode_solution_payload(c.record, &c.ext).size(), c.payload_size) << c.name;
    }
    const SolutionExtension station{{{1, kStationA, 0}}, 0, {}};
    // Pins where the first station's position starts in the payload: its first double sits at
    // offset 394.
    EXPECT_EQ(little_endian_at<double>(encode_solution_payload(no_sats, &station), 394),
              kStationA[0]);
}

TEST(SolutionDecoder, FixedPartEveryField) {
    const SolutionRecord sent = make_distinct_record();
    // Distinct values, so that any two fields mixed up show.
    std::set<double> values{sent.tow, sent.reserved_b, sent.accuracy};
    for (const auto& v :
         {sent.pos_llh, sent.pos_xyz, sent.pos, sent.pos_stddev, sent.vel, sent.vel_stddev,
          sent.acc, sent.reserved_vec, sent.att_euler, sent.att_euler_stddev}) {
        values.insert(v.begin(), v.end());
    }
    values.insert(sent.reserved_tail.begin(), sent.reserved_tail.end());
    // 3 scalars, 10 vectors of 3 and 12 tail values make 45 doubles; all must differ for a swap of
    // two fields to be caught.
    ASSERT_EQ(values.size(), 2u + 43u);
    ASSERT_EQ((std::set<int>{sent.id, sent.status_word, sent.week, sent.reserved_a, sent.reserved_c,
                             sent.num_sats}
                   .size()),
              6u);

    SolutionRecord next = sent;
    // Changes id, week (largest positive 16-bit value), pos and num_sats in a second frame in the
    // same stream. Both frames must come out in order, each with its own values.
    next.id = 0x11;
    next.week = 0x7FFF;
    next.pos = {1.0, 2.0, 3.0};
    next.num_sats = 0;
    Bytes stream = encode_solution_frame(sent);
    const Bytes second = encode_solution_frame(next);
    stream.insert(stream.end(), second.begin(), second.end());

    // The fixed part must decode the same whether or not the extension walk is asked for.
    for (const bool decode_extension : {false, true}) {
        const std::vector<SolutionRecord> records = decode_stream(stream, decode_extension);
        ASSERT_EQ(records.size(), 2u);
        // Without an extension on the wire, its counts read 0 and its values stay NaN.
        EXPECT_EQ(record_differences(sent, records[0]), "");
        EXPECT_EQ(record_differences(next, records[1]), "");
    }
}

struct WalkCase {
    const char* name;
    std::uint8_t num_sats;
    SolutionExtension ext;
    SolutionRecord::Vec3 pos_reference_station;
    Rate rate_block;
};

TEST(SolutionDecoder, ExtensionWalk) {
    SensorEntry absent_rate = rate_entry(kRateB);
    absent_rate.present = 0;
    absent_rate.name_length = 3;
    const SensorEntry present_without_blocks = entry_with(0, 0);

    // The cases fix these rules. A station's position counts when its flag is non-zero (1 or
    // 0x80). A later flag-0 station keeps the earlier position, while a later flagged one replaces
    // it. The first present entry with a rate block wins, and entries marked not present are
    // passed over.
    const std::vector<WalkCase> cases = {
        {"empty extension", 4, {}, kNoPosition, kNoRate},
        {"station without position", 4, {{{0, kStationA, 2}}, 0, {}}, kNoPosition, kNoRate},
        {"station with position", 4, {{{1, kStationA, 0}}, 0, {}}, kStationA, kNoRate},
        {"any non-zero flag", 4, {{{0x80, kStationA, 3}}, 0, {}}, kStationA, kNoRate},
        {"flag 0 after a position",
         4,
         {{{1, kStationA, 1}, {0, kStationB, 4}}, 0, {}},
         kStationA,
         kNoRate},
        {"last position wins",
         4,
         {{{1, kStationA, 2}, {1, kStationB, 0}}, 0, {}},
         kStationB,
         kNoRate},
        {"stations, aux blocks, rate",
         4,
         {{{0, kStationA, 5}, {1, kStationB, 1}}, 3, {rate_entry(kRateA)}},
         kStationB,
         kRateA},
        {"sensor entries without rate",
         4,
         {{}, 1, {entry_with(0x00A40105, 2), present_without_blocks, absent_rate}},
         kNoPosition,
         kNoRate},
        {"rate entry not present is passed over",
         4,
         {{}, 0, {absent_rate, rate_entry(kRateA)}},
         kNoPosition,
         kRateA},
        {"first rate block wins",
         4,
         {{}, 0, {rate_entry(kRateA), rate_entry(kRateB)}},
         kNoPosition,
         kRateA},
        {"rate after entries with every other block",
         4,
         {{},
          0,
          {entry_with(0xFFFF7F, 2), present_without_blocks, rate_entry(kRateB, 0xFFFF7F),
           rate_entry(kRateA)}},
         kNoPosition,
         kRateB},
        {"255 satellites, 255 aux blocks",
         255,
         {{{1, kStationA, 255}}, 255, {entry_with(0x7F, 1), rate_entry(kRateA)}},
         kStationA,
         kRateA},
    };

    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        SolutionRecord expected = make_distinct_record();
        expected.num_sats = c.num_sats;
        const Bytes frame = encode_solution_frame(expected, &c.ext);
        // These fields are set after the frame is built: they are what decoding must report, drawn
        // from the sizes of what was encoded.
        expected.ref_station_count = static_cast<std::uint8_t>(c.ext.stations.size());
        expected.aux_block_count = c.ext.aux_block_count;
        expected.sensor_entry_count = static_cast<std::uint8_t>(c.ext.sensors.size());
        expected.pos_reference_station = c.pos_reference_station;
        expected.rate_block = c.rate_block;

        const std::vector<SolutionRecord> records = decode_stream(frame, true);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(record_differences(expected, records[0]), "");
    }
}

// A block skipped with a wrong size moves the rate block that follows it.
TEST(SolutionDecoder, EveryOptionalBlockSize) {
    const SolutionRecord sent = make_distinct_record();
    // Each of the 24 mask bits except the rate bit is tried alone. If that block or its items are
    // skipped with the wrong size, the rate block read afterwards shifts and no longer equals
    // kRateA.
    for (unsigned bit = 0; bit < 24; ++bit) {
        if (bit == 7) {
            continue;
        }
        SCOPED_TRACE("content_mask bit " + std::to_string(bit));
        const SolutionExtension in_entry_before{
            {}, 0, {entry_with(1u << bit, 2), rate_entry(kRateA)}};
        EXPECT_EQ(
            decode_frame(encode_solution_frame(sent, &in_entry_before), true).rate_block,
            kRateA);
        // Blocks with bits below 7 come before the rate block in the same entry, so their sizes
        // are checked there too.
        if (bit < 7) {
            const SolutionExtension before_rate_in_same_entry{
                {}, 0, {rate_entry(kRateB, 1u << bit)}};
            EXPECT_EQ(
                decode_frame(encode_solution_frame(sent, &before_rate_in_same_entry), true)
                    .rate_block,
                kRateB);
        }
    }
}

// Decoding ends with the first rate block: a frame cut right after its six doubles decodes
// the same as the whole frame.
TEST(SolutionDecoder, NothingAfterTheRateBlockIsNeeded) {
    const SolutionRecord sent = make_distinct_record();
    const SolutionExtension rate_then_more{
        {}, 0, {rate_entry(kRateA, (1u << 8) | (1u << 18)), rate_entry(kRateB)}};
    const Bytes whole = encode_solution_payload(sent, &rate_then_more);

    SensorEntry first = rate_entry(kRateA, (1u << 8) | (1u << 18));
    const SolutionExtension first_only{{}, 0, {first}};
    // After the rate block the first entry holds block 8 (48 bytes) and three item counts.
    const std::size_t rate_end = encode_solution_payload(sent, &first_only).size() - 48 - 3;
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(rate_end));
    ASSERT_EQ(little_endian_at<double>(cut, rate_end - 8), kRateA[5]);

    for (const Bytes& payload : {whole, cut}) {
        const SolutionRecord record = decode_payload(payload, true);
        EXPECT_EQ(record.rate_block, kRateA);
        // The entry count still reads 2 from the cut payload: it is read before the entries,
        // though the second entry is gone.
        EXPECT_EQ(record.sensor_entry_count, 2);
    }
}

TEST(SolutionDecoder, ExtensionOffDecodesOnlyTheFixedPart) {
    SolutionRecord sent = make_distinct_record();
    sent.num_sats = 9;
    const SolutionExtension ext{{{1, kStationA, 1}}, 2, {rate_entry(kRateA)}};
    const Bytes frame = encode_solution_frame(sent, &ext);

    // A record that still holds the values of an earlier frame.
    SolutionRecord record = decode_frame(frame, true);
    ASSERT_EQ(record.rate_block, kRateA);
    decode_ubx_solution(record, make_ubx_quantum(frame), false);
    EXPECT_EQ(record_differences(sent, record), "");
    EXPECT_EQ(
        record_differences(decode_frame(encode_solution_frame(sent), true), record),
        "");
}

// Fields not wholly inside the payload read 0; nothing is taken from the wrong offset or from
// the checksum bytes.
TEST(SolutionDecoder, ShortFramesReadZeros) {
    const SolutionRecord full = make_distinct_record();
    const Bytes payload = encode_solution_payload(full, nullptr);
    const auto cut = [&](std::size_t size) {
        return Bytes(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(size));
    };

    SolutionRecord header_only;
    header_only.id = full.id;
    header_only.status_word = full.status_word;
    header_only.week = full.week;
    SolutionRecord all_but_num_sats = full;
    all_but_num_sats.num_sats = 0;
    SolutionRecord half_last_double = all_but_num_sats;
    half_last_double.reserved_tail[11] = 0.0;

    struct ShortCase {
        const char* name;
        Bytes payload;
        SolutionRecord expected;
    };
    // Payload offsets 5 to 12 hold tow, so cutting at 10 keeps only id, status_word and week.
    // Cutting at 365 leaves half of reserved_tail[11], at 361 to 368, so it reads 0.
    const std::vector<ShortCase> cases = {
        {"empty payload", {}, SolutionRecord{}},
        {"tow cut in the middle", cut(10), header_only},
        {"num_sats missing", cut(369), all_but_num_sats},
        {"last double cut", cut(365), half_last_double},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool decode_extension : {false, true}) {
            const std::vector<SolutionRecord> records =
                decode_stream(encode_ubx_frame(0x02, 0xE0, c.payload), decode_extension);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(record_differences(c.expected, records[0]), "");
        }
    }

    // Quanta that are not even a frame.
    for (const Bytes& bytes : {Bytes{}, Bytes{0xB5, 0x62, 0x02, 0xE0, 0x05}}) {
        SolutionRecord record;
        decode_ubx_solution(record, make_ubx_quantum(bytes), true);
        EXPECT_EQ(record_differences(SolutionRecord{}, record), "");
    }
    SolutionRecord record;
    // A quantum with no metadata and no data decodes to a default record; only a null quantum
    // pointer throws.
    decode_ubx_solution(
        record, std::make_shared<StreamQuantum>(std::map<std::string, std::uint64_t>{}, nullptr),
        true);
    EXPECT_EQ(record_differences(SolutionRecord{}, record), "");
}

TEST(SolutionDecoder, NullQuantumThrows) {
    SolutionRecord record;
    try {
        decode_ubx_solution(record, nullptr, true);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "quantum must not be nullptr");
    }
}

TEST(SolutionDecoder, DecodesWithoutHeapAllocation) {
    SolutionRecord sent = make_distinct_record();
    sent.num_sats = 30;
    // Exercises every extension part at once: satellites, a station with a position, aux blocks,
    // an entry with every block but the rate, and a rate entry with the low blocks ahead of it.
    const SolutionExtension ext{
        {{1, kStationA, 2}}, 4, {entry_with(0xFFFF7F, 3), rate_entry(kRateA, 0x7F)}};
    std::shared_ptr<StreamQuantum> quantum =
        make_ubx_quantum(encode_solution_frame(sent, &ext));
    SolutionRecord record;

    // The frame and quantum are built before this read, so only the decode call lies between the
    // two counts.
    const std::size_t before = g_allocations;
    decode_ubx_solution(record, quantum, true);
    const std::size_t after = g_allocations;

    EXPECT_EQ(after - before, 0u);
    EXPECT_EQ(record.rate_block, kRateA);
}

}  // namespace
}  // namespace orvex
