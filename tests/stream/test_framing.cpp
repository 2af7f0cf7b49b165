/*
 * Checks UBX framing through UbxSubParser and MultiProtocolParser: the sub-parser's per-byte
 * results on a hand-built frame, the header values a quantum carries, identical delivery however a
 * feed is split, resynchronising over garbage and bad checksums, listener registration rules,
 * quantum lifetime and the buffer size limit. Most tests use Pipeline, whose listener keeps each
 * quantum in received for comparison with encode_ubx_frame output. expect_quantum is the shared
 * check of bytes, length and cls, id and len metadata.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "stream/framing_fixture.h"
#include "stream/lambda_adapter.h"
#include "stream/multi_protocol_parser.h"
#include "stream/ubx_sub_parser.h"
#include "ubx/ubx_encoder.h"

namespace orvex {
namespace {

using test::Bytes;
using test::concat;
using test::Pipeline;

// ASSERT failures here return only from this helper, so the calling test goes on. len is the
// little-endian payload length from bytes 4 and 5, while length is the whole frame.
void expect_quantum(const std::shared_ptr<StreamQuantum>& q, const Bytes& frame) {
    ASSERT_TRUE(q);
    ASSERT_TRUE(q->bytes);
    EXPECT_EQ(*q->bytes, frame);
    EXPECT_EQ(q->length, frame.size());
    EXPECT_EQ(q->int_meta("cls"), frame[2]);
    EXPECT_EQ(q->int_meta("id"), frame[3]);
    EXPECT_EQ(q->int_meta("len"), frame[4] + 256U * frame[5]);
}

TEST(UbxFraming, EmptyFrameCompletesOnLastByte) {
    // Empty payload: header and checksum only, with the checksum bytes fixed here so the encoder
    // is checked against them.
    const Bytes frame{0xB5, 0x62, 0x02, 0x15, 0x00, 0x00, 0x17, 0x47};
    EXPECT_EQ(encode_ubx_frame(0x02, 0x15, {}), frame);

    UbxSubParser sub;
    // Every byte before the last gives IN_PROGRESS; the frame is COMPLETE only on the final
    // checksum byte.
    for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
        EXPECT_EQ(sub.parse(frame[i]), IN_PROGRESS) << "byte " << i;
    }
    EXPECT_EQ(sub.parse(frame.back()), COMPLETE);

    Bytes bad = frame;
    // Changing only the last checksum byte turns the final result from COMPLETE into INVALID.
    bad.back() = 0x48;
    UbxSubParser sub2;
    for (std::size_t i = 0; i + 1 < bad.size(); ++i) {
        sub2.parse(bad[i]);
    }
    EXPECT_EQ(sub2.parse(bad.back()), INVALID);

    UbxSubParser sub3;
    EXPECT_EQ(sub3.parse(0xB5), IN_PROGRESS);
    // A B5 not followed by 62 is REJECTED and state returns to 0.
    EXPECT_EQ(sub3.parse(0x00), REJECTED);
    EXPECT_EQ(sub3.state, 0U);
}

TEST(UbxFraming, QuantumCarriesHeaderValuesAndBytes) {
    const Bytes frame = encode_ubx_frame(0x02, 0x15, Bytes(16, 0xAA));
    Pipeline p;
    p.feed(frame);
    ASSERT_EQ(p.received.size(), 1U);
    expect_quantum(p.received[0], frame);
    // 8 bytes of overhead plus 16 payload bytes.
    EXPECT_EQ(p.received[0]->length, 24U);
    EXPECT_EQ(p.received[0]->int_meta("len"), 16U);

    // An absent key reads 0 and is inserted: a value set through the reference is found by a
    // later lookup of that key, and by no other.
    std::uint64_t& nope = p.received[0]->int_meta("nope");
    EXPECT_EQ(nope, 0U);
    nope = 7;
    // Same address: the lookup returns a reference into the quantum's stored metadata.
    EXPECT_EQ(&p.received[0]->int_meta("nope"), &nope);
    EXPECT_EQ(p.received[0]->int_meta("nope"), 7U);
    EXPECT_EQ(p.received[0]->int_meta("other"), 0U);
    EXPECT_EQ(p.received[0]->int_meta("len"), 16U);
}

TEST(UbxFraming, SameQuantumWhateverTheFeedSplit) {
    // The payload holds B5 62 so that a framer that looks for sync bytes inside a frame fails.
    const Bytes frame = encode_ubx_frame(0x02, 0xE0, {0x01, 0xB5, 0x62, 0x02, 0xE0, 0x05});

    {
        Pipeline whole;
        whole.feed(frame);
        ASSERT_EQ(whole.received.size(), 1U);
        expect_quantum(whole.received[0], frame);
    }
    {
        Pipeline bytewise;
        for (std::uint8_t b : frame) {
            bytewise.parser.feed(&b, 1);
        }
        ASSERT_EQ(bytewise.received.size(), 1U);
        expect_quantum(bytewise.received[0], frame);
    }
    // The splits include 0 and frame.size(), so an empty feed at either end is covered.
    for (std::size_t split = 0; split <= frame.size(); ++split) {
        Pipeline p;
        p.parser.feed(frame.data(), split);
        p.parser.feed(frame.data() + split, frame.size() - split);
        ASSERT_EQ(p.received.size(), 1U) << "split at " << split;
        expect_quantum(p.received[0], frame);
    }
}

TEST(UbxFraming, BackToBackFramesAndGarbageBetween) {
    const Bytes a = encode_ubx_frame(0x02, 0xE0, {1, 2, 3});
    const Bytes b = encode_ubx_frame(0x01, 0x07, Bytes(40, 0x55));
    const Bytes c = encode_ubx_frame(0x0A, 0x04, {});
    // Lone B5s and a 62 not right after a B5, so no sync pair forms inside the garbage.
    const Bytes garbage{0x00, 0xB5, 0x00, 0x62, 0xFF, 0xB5, 0x13, '$', 'G', 'P', '\r', '\n'};

    Pipeline p;
    p.feed(concat({garbage, a, b, garbage, c, garbage}));
    ASSERT_EQ(p.received.size(), 3U);
    expect_quantum(p.received[0], a);
    expect_quantum(p.received[1], b);
    expect_quantum(p.received[2], c);
}

TEST(UbxFraming, BadChecksumIsNotDeliveredAndFramingResumes) {
    Bytes bad = encode_ubx_frame(0x02, 0xE0, Bytes(20, 0x11));
    // One flipped bit in a checksum byte fails the whole frame; both bad copies are dropped while
    // good between them is still delivered.
    bad[bad.size() - 2] ^= 0x01;
    const Bytes good = encode_ubx_frame(0x02, 0xE0, Bytes(20, 0x22));

    Pipeline p;
    p.feed(concat({bad, good, bad}));
    ASSERT_EQ(p.received.size(), 1U);
    expect_quantum(p.received[0], good);
}

TEST(UbxFraming, ListenerRegistration) {
    const Bytes frame = encode_ubx_frame(0x02, 0xE0, {1});
    int calls = 0;
    auto counting =
        std::make_shared<LambdaAdapter>([&](const std::shared_ptr<StreamQuantum>&) { ++calls; });

    {  // registered twice: every quantum twice
        MultiProtocolParser parser;
        parser.add_sub_parser(std::make_shared<UbxSubParser>());
        parser.register_listener("UBX", counting);
        // Duplicates are not merged: the same adapter twice gives two calls per quantum.
        parser.register_listener("UBX", counting);
        parser.feed(frame.data(), frame.size());
        EXPECT_EQ(calls, 2);
    }
    calls = 0;
    {  // registered before the sub-parser exists: nothing
        MultiProtocolParser parser;
        // Registering before add_sub_parser reaches nothing, so the order of these calls matters.
        parser.register_listener("UBX", counting);
        parser.add_sub_parser(std::make_shared<UbxSubParser>());
        parser.feed(frame.data(), frame.size());
        EXPECT_EQ(calls, 0);
    }
    {  // a protocol nobody speaks, or the name in other letters: nothing
        MultiProtocolParser parser;
        parser.add_sub_parser(std::make_shared<UbxSubParser>());
        parser.register_listener("NMEA", counting);
        // Names match case-sensitively: "ubx" gets nothing.
        parser.register_listener("ubx", counting);
        parser.feed(frame.data(), frame.size());
        EXPECT_EQ(calls, 0);
    }
    {  // no sub-parser at all absorbs everything; an empty adapter drops quanta silently
        MultiProtocolParser parser;
        // With no sub-parser the first feed is absorbed; after that the adapter built from nullptr
        // takes quanta without calling anything.
        parser.feed(frame.data(), frame.size());
        parser.add_sub_parser(std::make_shared<UbxSubParser>());
        parser.register_listener("UBX", std::make_shared<LambdaAdapter>(nullptr));
        parser.feed(frame.data(), frame.size());
        EXPECT_TRUE(parser.candidates.empty());
    }
}

TEST(UbxFraming, StoredQuantumOutlivesLaterFrames) {
    const Bytes first = encode_ubx_frame(0x02, 0xE0, {1, 2, 3, 4});
    const Bytes second = encode_ubx_frame(0x02, 0xE0, {9, 9, 9, 9});
    Pipeline p;
    p.feed(first);
    // kept holds its own reference before received is cleared.
    const std::shared_ptr<StreamQuantum> kept = p.received.at(0);
    p.received.clear();
    p.feed(second);
    expect_quantum(kept, first);
    // After the clear and a later frame, this is the only owner, and its bytes still match the
    // first frame.
    EXPECT_EQ(kept.use_count(), 1);
}

TEST(UbxFraming, LargeFramesAreDeliveredWholeOrNotAtAll) {
    // 12,000 bytes: larger than any earlier buffer limit, still one whole frame.
    Bytes payload(12000 - 8);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(i * 7);
    }
    const Bytes big = encode_ubx_frame(0x02, 0xE0, payload);
    ASSERT_EQ(big.size(), 12000U);
    // The largest payload length, all B5 bytes, so sync bytes fill the payload.
    const Bytes largest = encode_ubx_frame(0x02, 0xE0, Bytes(65535, 0xB5));
    const Bytes small = encode_ubx_frame(0x02, 0xE0, {5});

    Pipeline p;
    p.feed(concat({big, largest, small}));
    ASSERT_EQ(p.received.size(), 3U);
    expect_quantum(p.received[0], big);
    expect_quantum(p.received[1], largest);
    expect_quantum(p.received[2], small);

    // With a smaller limit, a frame that outgrows it is dropped, never delivered as its tail,
    // and the next frame is framed normally.
    Pipeline limited(10000);
    limited.feed(concat({big, small}));
    ASSERT_EQ(limited.received.size(), 1U);
    expect_quantum(limited.received[0], small);
}

}  // namespace
}  // namespace orvex
