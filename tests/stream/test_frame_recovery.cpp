// Recovery after false starts: the parser delivers exactly the frames of the greedy rule (the
// leftmost valid frame, then the leftmost after its end, ...), however the stream is split,
// counts every byte once, and does work linear in the input on hostile streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "stream/framing_fixture.h"
#include "stream/held_bytes.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

// B5 62, class, id and the largest length: claims the next 65,537 bytes.
const Bytes kMaximalFalseStart{0xB5, 0x62, 0x02, 0xE0, 0xFF, 0xFF};

Bytes payload_of(std::size_t size, std::uint8_t seed) {
    Bytes payload(size);
    for (std::size_t i = 0; i < size; ++i) {
        payload[i] = static_cast<std::uint8_t>(seed + 7 * i);
    }
    return payload;
}

// A header claiming `payload_length` payload bytes, without payload or checksum.
Bytes false_start(std::size_t payload_length) {
    return {0xB5,
            0x62,
            0x02,
            0xE0,
            static_cast<std::uint8_t>(payload_length & 0xFF),
            static_cast<std::uint8_t>(payload_length >> 8)};
}

Bytes zeros(std::size_t count) {
    Bytes out(count, 0x00);
    return out;
}

Bytes first_bytes(const Bytes& bytes, std::size_t count) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

// What one way of feeding a stream gave.
struct Outcome {
    std::vector<Bytes> before_finish;  // frames delivered while feeding
    std::vector<Bytes> frames;         // and after finish()
    std::uint64_t invalid = 0;
    std::uint64_t trailing = 0;
};

using Feeder = std::function<void(Pipeline&, const Bytes&)>;

// Feeds the stream one way, checking after feeding and after finish() that every byte is
// counted once: in a delivered frame, as discarded or as pending.
Outcome run(const Bytes& stream, const Feeder& feeder,
            std::size_t max_buffer_size = MultiProtocolParser::kDefaultMaxBufferSize) {
    Pipeline p(max_buffer_size);
    feeder(p, stream);
    Outcome out;
    out.before_finish = p.frames();
    EXPECT_EQ(p.delivered_bytes() + p.parser.discarded_bytes() + p.parser.pending_bytes(),
              stream.size())
        << "before finish";
    p.parser.finish();
    out.frames = p.frames();
    EXPECT_EQ(p.parser.pending_bytes(), 0U);
    EXPECT_EQ(p.delivered_bytes() + p.parser.discarded_bytes(), stream.size()) << "after finish";
    for (const auto& q : p.received) {
        EXPECT_EQ(q->length, q->bytes->size());
        EXPECT_EQ(q->int_meta("len") + 8, q->length);
    }
    out.invalid = p.ubx->invalid;
    out.trailing = p.parser.bytes_after_last_frame();
    return out;
}

void feed_whole(Pipeline& p, const Bytes& s) { p.feed(s); }

void feed_bytewise(Pipeline& p, const Bytes& s) {
    for (const std::uint8_t b : s) {
        p.parser.feed(&b, 1);
    }
}

void parse_bytewise(Pipeline& p, const Bytes& s) {
    for (const std::uint8_t b : s) {
        p.parser.parse_byte(b);
    }
}

Feeder split_at(std::size_t offset) {
    return [offset](Pipeline& p, const Bytes& s) {
        const std::size_t cut = std::min(offset, s.size());
        p.parser.feed(s.data(), cut);
        p.parser.feed(s.data() + cut, s.size() - cut);
    };
}

// Every offset of a short stream; a spread of them, the first and last few included, of a
// long one.
std::vector<std::size_t> split_offsets(std::size_t size) {
    std::vector<std::size_t> offsets;
    const std::size_t stride = size <= 4096 ? 1 : 1021;
    for (std::size_t at = 0; at <= size; at += stride) {
        offsets.push_back(at);
    }
    for (std::size_t k = 0; k < 8 && k <= size; ++k) {
        offsets.push_back(size - k);
        offsets.push_back(k);
    }
    return offsets;
}

TEST(FrameRecovery, TableOfFalseStartsAnyFeedSplit) {
    const Bytes a = encode_ubx_frame(0x02, 0xE0, payload_of(20, 1));
    const Bytes b = encode_ubx_frame(0x01, 0x07, payload_of(40, 2));
    const Bytes c = encode_ubx_frame(0x0A, 0x04, {});
    const Bytes d = encode_ubx_frame(0x02, 0xE0, payload_of(300, 3));
    Bytes bad = encode_ubx_frame(0x02, 0xE0, Bytes(20, 0x11));
    bad[bad.size() - 2] ^= 0x01;
    Bytes liar = encode_ubx_frame(0x02, 0xE0, Bytes(4, 0x33));
    liar[4] = 30;  // claims 30 payload bytes; the checksum no longer matches either
    const Bytes swallowed = encode_ubx_frame(0x02, 0xE0, Bytes(10, 0x44));
    const Bytes after = encode_ubx_frame(0x02, 0xE0, Bytes(10, 0x55));
    // A frame whose payload is two whole frames, and the same with its checksum broken.
    const Bytes outer = encode_ubx_frame(0x02, 0xE0, concat({a, b}));
    Bytes broken_outer = outer;
    broken_outer.back() ^= 0x01;
    // Claims to end 10 bytes into what follows a: inside b.
    const Bytes into_b = false_start(a.size() + 10 - 8 + 6);
    // Claims to end inside c, with a false start claiming to end inside b right behind it.
    const Bytes into_c = false_start(into_b.size() + a.size() + b.size() + 4 - 8 + 6);
    const Bytes text{'$', 'G', 'P', 'G', 'G', 'A', ',', '1', '\r', '\n'};

    struct Case {
        std::string name;
        Bytes stream;
        std::vector<Bytes> frames;  // all of them, in order, after finish()
        std::size_t before_finish;  // how many of them come out while feeding
        std::uint64_t trailing;     // bytes after the last frame
        std::uint64_t bad_checksums;
    };
    const std::vector<Case> cases = {
        {"empty stream", {}, {}, 0, 0, 0},
        {"stray B5 before a frame", concat({{0xB5}, a}), {a}, 1, 0, 0},
        {"stray B5 before each of two frames (B5 B5 62 ...)",
         concat({{0xB5}, a, {0xB5}, a}),
         {a, a},
         2,
         0,
         0},
        {"B5 62 before a frame, its claimed end beyond the input",
         concat({{0xB5, 0x62}, a}),
         {a},
         0,
         0,
         0},
        {"B5 62 before a frame, its claimed end within the input",
         concat({{0xB5, 0x62}, a, zeros(60000)}),
         {a},
         1,
         60000,
         1},
        {"maximal false start over three frames, resolved by what follows",
         concat({kMaximalFalseStart, a, b, c, zeros(65536), d}),
         {a, b, c, d},
         4,
         0,
         1},
        {"maximal false start over three frames at the end of the input",
         concat({kMaximalFalseStart, a, b, c}),
         {a, b, c},
         0,
         0,
         0},
        {"false start whose claimed end falls inside a later frame",
         concat({into_b, a, b}),
         {a, b},
         2,
         0,
         1},
        {"false starts nested, ending inside the two frames after them",
         concat({into_c, into_b, a, b, c}),
         {a, b, c},
         3,
         0,
         2},
        {"frames inside a delivered frame's payload are not delivered", outer, {outer}, 1, 0, 0},
        {"frames inside a frame with a broken checksum are found", broken_outer, {a, b}, 2, 2, 1},
        {"bad checksum, good frame, bad checksum", concat({bad, a, bad}), {a}, 1, bad.size(), 2},
        {"a too-large length in a real header",
         concat({liar, swallowed, zeros(20), after}),
         {swallowed, after},
         2,
         0,
         1},
        {"text and noise without sync bytes between frames",
         concat({zeros(3), a, text, b, text}),
         {a, b},
         2,
         text.size(),
         0},
        {"truncated final frame", concat({a, first_bytes(b, 20)}), {a}, 1, 20, 0},
        {"a B5 as the last byte", concat({a, {0xB5}}), {a}, 1, 1, 0},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table and the plain reference agree.
        const GreedyFrames reference = greedy_frames(c.stream);
        ASSERT_EQ(reference.frames, c.frames);
        ASSERT_EQ(reference.trailing, c.trailing);
        ASSERT_EQ(reference.bad_checksums, c.bad_checksums);

        std::vector<std::pair<std::string, Feeder>> ways = {{"whole", feed_whole},
                                                            {"feed byte by byte", feed_bytewise},
                                                            {"parse_byte", parse_bytewise}};
        for (const std::size_t offset : split_offsets(c.stream.size())) {
            ways.emplace_back("split at " + std::to_string(offset), split_at(offset));
        }
        for (const auto& [way, feeder] : ways) {
            SCOPED_TRACE(way);
            const Outcome out = run(c.stream, feeder);
            ASSERT_EQ(out.before_finish.size(), c.before_finish);
            EXPECT_TRUE(
                std::equal(out.before_finish.begin(), out.before_finish.end(), c.frames.begin()));
            EXPECT_EQ(out.frames, c.frames);
            EXPECT_EQ(out.trailing, c.trailing);
            EXPECT_EQ(out.invalid, c.bad_checksums);
            if (HasFailure()) {
                return;
            }
        }
    }
}

// Streams of valid frames (payloads rich in sync bytes now and then), frames with a broken
// checksum, cut-short frames, false headers of short and of the largest lengths, random noise
// and noise rich in B5 62.
Bytes random_stream(std::mt19937& rng, std::vector<Bytes>& valid) {
    auto pick = [&rng](std::uint32_t n) { return static_cast<std::size_t>(rng() % n); };
    auto random_byte = [&rng]() { return static_cast<std::uint8_t>(rng()); };
    Bytes out;
    const std::size_t pieces = 5 + pick(60);
    for (std::size_t piece = 0; piece < pieces; ++piece) {
        const std::size_t kind = pick(10);
        if (kind <= 3) {
            Bytes payload(pick(8) == 0 ? pick(3000) : pick(200));
            const bool sync_rich = pick(4) == 0;
            for (auto& byte : payload) {
                byte = sync_rich && pick(3) == 0 ? (pick(2) == 0 ? 0xB5 : 0x62) : random_byte();
            }
            Bytes frame = encode_ubx_frame(random_byte(), random_byte(), payload);
            if (kind == 1) {
                frame[frame.size() - 1 - pick(2)] ^= static_cast<std::uint8_t>(1 + pick(255));
            } else if (kind == 2) {
                frame.resize(pick(frame.size()));
            } else {
                valid.push_back(frame);
            }
            out.insert(out.end(), frame.begin(), frame.end());
        } else if (kind == 4) {
            const Bytes header = false_start(pick(5) == 0 ? pick(65536) : pick(2000));
            out.insert(out.end(), header.begin(), header.end());
        } else if (kind <= 6) {
            const std::size_t n = pick(400);
            for (std::size_t k = 0; k < n; ++k) {
                out.push_back(random_byte());
            }
        } else {
            // B5 62 pairs with random headers, stray B5s and 62s.
            const std::size_t n = pick(300);
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t v = pick(6);
                out.push_back(v == 0 ? 0xB5 : v == 1 ? 0x62 : v == 2 ? 0xFF : random_byte());
            }
        }
    }
    return out;
}

TEST(FrameRecovery, RandomStreamsGiveTheFramesOfTheRuleInOrder) {
    std::mt19937 rng(20261214);
    std::size_t valid_frames = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<Bytes> valid;
        const Bytes stream = random_stream(rng, valid);
        const std::size_t limits[] = {MultiProtocolParser::kDefaultMaxBufferSize, 600, 64};
        const std::size_t limit = limits[round % 3];
        const GreedyFrames reference = greedy_frames(stream, limit);

        std::uint32_t block_seed = rng();
        const Outcome out = run(
            stream,
            [&block_seed](Pipeline& p, const Bytes& s) {
                for (std::size_t at = 0; at < s.size();) {
                    block_seed = block_seed * 1664525U + 1013904223U;
                    const std::size_t n =
                        std::min<std::size_t>(1 + (block_seed >> 8) % 3000, s.size() - at);
                    p.parser.feed(s.data() + at, n);
                    at += n;
                }
            },
            limit);
        ASSERT_EQ(out.frames, reference.frames);
        EXPECT_EQ(out.invalid, reference.bad_checksums);
        EXPECT_EQ(out.trailing, reference.trailing);
        if (round % 10 == 0) {
            EXPECT_EQ(run(stream, parse_bytewise, limit).frames, reference.frames);
        }

        // Every valid frame put into the stream comes out, in order, unless it is longer than
        // the limit (noise could in principle form a valid frame around one; with this seed it
        // does not).
        std::vector<Bytes> fitting;
        for (const Bytes& frame : valid) {
            if (frame.size() <= limit) {
                fitting.push_back(frame);
            }
        }
        std::size_t found = 0;
        for (const Bytes& frame : out.frames) {
            if (found < fitting.size() && frame == fitting[found]) {
                ++found;
            }
        }
        EXPECT_EQ(found, fitting.size());
        valid_frames += fitting.size();
    }
    EXPECT_GT(valid_frames, 1000U);
}

// The work the sub-parser does (see CountingUbxSubParser) on streams made to make a framer
// look at the same bytes again and again stays within a small multiple of their size. (A
// framer that offered held bytes again one by one would do some 10,000 times the size on the
// first: every false start holds the next 65,537 bytes.)
constexpr std::size_t kWorkPerByte = 12;

TEST(FrameRecovery, WorkStaysLinearOnHostileStreams) {
    const Bytes frame = encode_ubx_frame(0x02, 0xE0, payload_of(400, 9));
    std::mt19937 rng(7);

    struct Case {
        std::string name;
        Bytes stream;
        std::optional<std::size_t> frames;  // valid frames in it, where known
    };
    std::vector<Case> cases;
    {
        Case c{"back-to-back maximal false starts", {}, 0};
        while (c.stream.size() < (std::size_t{1} << 20)) {
            c.stream.insert(c.stream.end(), kMaximalFalseStart.begin(), kMaximalFalseStart.end());
        }
        cases.push_back(c);
    }
    {
        Case c{"maximal false starts with a frame after every thousand", {}, 0};
        std::size_t frames = 0;
        for (int n = 1; c.stream.size() < (std::size_t{1} << 20); ++n) {
            c.stream.insert(c.stream.end(), kMaximalFalseStart.begin(), kMaximalFalseStart.end());
            if (n % 1000 == 0) {
                c.stream.insert(c.stream.end(), frame.begin(), frame.end());
                ++frames;
            }
        }
        c.frames = frames;
        cases.push_back(c);
    }
    {
        // Now and then one of them is valid by chance (one in 65,536).
        Case c{"false starts of random lengths, back to back", {}, std::nullopt};
        while (c.stream.size() < (std::size_t{1} << 20)) {
            const Bytes header = false_start(rng() % 65536);
            c.stream.insert(c.stream.end(), header.begin(), header.end());
        }
        cases.push_back(c);
    }
    cases.push_back({"B5 62 repeated", Bytes(std::size_t{1} << 20, 0xB5), 0});
    for (std::size_t i = 1; i < cases.back().stream.size(); i += 2) {
        cases.back().stream[i] = 0x62;
    }
    cases.push_back({"B5 repeated", Bytes(std::size_t{1} << 20, 0xB5), 0});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline p;
        for (std::size_t at = 0; at < c.stream.size(); at += 1001) {
            p.parser.feed(c.stream.data() + at, std::min<std::size_t>(1001, c.stream.size() - at));
        }
        p.parser.finish();
        if (c.frames) {
            EXPECT_EQ(p.received.size(), *c.frames);
        }
        EXPECT_LE(p.ubx->work, kWorkPerByte * c.stream.size()) << "work " << p.ubx->work;
        EXPECT_EQ(p.delivered_bytes() + p.parser.discarded_bytes(), c.stream.size());
    }
}

// The bound above rests on taking held payloads in O(1): through the default, which takes
// them byte by byte, the same kind of stream costs hundreds of times its size.
TEST(FrameRecovery, HeldPayloadsTakenByteByByteWouldBeQuadratic) {
    class ByteByByte : public CountingUbxSubParser {
    public:
        std::size_t take_held_in_progress(const HeldBytes& held, std::size_t from,
                                          std::size_t to) override {
            return take_in_progress(held.data() + from, to - from);
        }
    };
    Bytes stream;
    const Bytes header = false_start(4096);
    while (stream.size() < 65536) {
        stream.insert(stream.end(), header.begin(), header.end());
    }
    auto sub = std::make_shared<ByteByByte>();
    MultiProtocolParser parser;
    parser.add_sub_parser(sub);
    parser.feed(stream.data(), stream.size());
    parser.finish();
    EXPECT_GT(sub->work, 100 * stream.size());

    Pipeline linear;
    linear.feed(stream);
    linear.parser.finish();
    EXPECT_LE(linear.ubx->work, kWorkPerByte * stream.size());
}

TEST(FrameRecovery, FletcherPrefixGivesTheChecksumOfAnySpan) {
    std::mt19937 rng(3);
    Bytes bytes(3000);
    for (auto& b : bytes) {
        b = static_cast<std::uint8_t>(rng());
    }
    FletcherPrefix prefix;
    std::size_t dropped = 0;  // bytes cut from the front so far
    for (int round = 0; round < 2000; ++round) {
        const std::size_t size = bytes.size() - dropped;
        std::size_t from = rng() % (size + 1);
        std::size_t to = rng() % (size + 1);
        if (from > to) {
            std::swap(from, to);
        }
        const FletcherSums sums = prefix.span(bytes.data() + dropped, from, to);
        const Checksum expected = fletcher(bytes.data() + dropped + from, to - from);
        ASSERT_EQ(sums.a, expected.ck_a) << from << ".." << to;
        ASSERT_EQ(sums.b, expected.ck_b) << from << ".." << to;
        if (round % 100 == 99 && size > 100) {
            const std::size_t cut = rng() % 100;
            prefix.drop_front(cut);
            dropped += cut;
        }
    }
}

}  // namespace
}  // namespace orvex::test
