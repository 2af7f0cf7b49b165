// The parser's fast paths (runs of rejected bytes, payload runs) must leave exactly the state
// and deliveries of byte-by-byte parsing. Differential check: one parser fed in blocks, one fed
// through parse_byte, on random streams with several sub-parsers and small buffer limits.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "stream/lambda_adapter.h"
#include "stream/multi_protocol_parser.h"
#include "stream/ubx_sub_parser.h"
#include "ubx/ubx_encoder.h"

namespace orvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A line protocol: '$' up to '\n', at most 40 bytes; '#' as the last byte makes it INVALID.
// Declares its rejected runs only when told to, so that both the default (no fast path) and a
// second opinion on rejected runs are exercised.
class LineSubParser : public SubParser {
public:
    // fast switches only count_rejected_from_idle; parse behaves the same either way.
    explicit LineSubParser(bool fast) : fast_(fast) {}

    // length counts the bytes of the current line, the '$' included. The '\n' test comes before
    // the limit, so a newline still completes the line when it is the byte that brings length to
    // 41. Any other byte that takes length past 40 gives INVALID. last keeps the most recent byte
    // after the '$', so the state comparison also covers what was seen.
    int parse(std::uint8_t byte) override {
        if (length == 0) {
            if (byte != '$') {
                reset();
                return REJECTED;
            }
            ++length;
            return IN_PROGRESS;
        }
        ++length;
        last = byte;
        if (byte == '\n') {
            length = 0;
            return COMPLETE;
        }
        if (byte == '#' || length > 40) {
            length = 0;
            return INVALID;
        }
        return IN_PROGRESS;
    }
    void reset() override {
        length = 0;
        last = 0;
    }
    std::vector<std::string> protocols() const override { return {"LINE"}; }
    std::shared_ptr<StreamQuantum> create_quantum(
        std::unique_ptr<StreamQuantum::Bytes>&& bytes) override {
        return std::make_shared<StreamQuantum>(std::map<std::string, std::uint64_t>{{"line", 1}},
                                               std::move(bytes));
    }
    // In fast mode it returns the count of leading bytes that parse would reject from idle, which
    // is every byte before the first '$'. For "ab$c" that gives 2, and with no '$' at all it gives
    // size. Returning 0 declares no run, so this sub-parser gets no skip.
    std::size_t count_rejected_from_idle(const std::uint8_t* data,
                                         std::size_t size) const override {
        if (!fast_) {
            return 0;
        }
        std::size_t n = 0;
        while (n < size && data[n] != '$') {
            ++n;
        }
        return n;
    }

    // These are public so that expect_same_state can compare them between the two rigs.
    std::size_t length = 0;
    std::uint8_t last = 0;

private:
    bool fast_;
};

// The header values that the quanta of both sub-parsers carry.
std::map<std::string, std::uint64_t> header_values(StreamQuantum& quantum) {
    std::map<std::string, std::uint64_t> values;
    for (const char* name : {"cls", "id", "len", "line"}) {
        values[name] = quantum.int_meta(name);
    }
    return values;
}

// One listener call: the protocol name, a copy of the bytes (empty when the quantum holds none)
// and its header values. Equality needs all three to match.
struct Delivery {
    std::string listener;
    Bytes bytes;
    std::map<std::string, std::uint64_t> meta;
    bool operator==(const Delivery& o) const {
        return listener == o.listener && bytes == o.bytes && meta == o.meta;
    }
};

// A parser with its delivery log and typed handles to its sub-parsers, so that their internal
// fields can be compared. The listener lambdas capture this, so a Rig has to stay where it was
// constructed.
struct Rig {
    MultiProtocolParser parser;
    std::vector<Delivery> log;
    std::vector<std::shared_ptr<UbxSubParser>> ubx;
    std::vector<std::shared_ptr<LineSubParser>> line;

    // The layouts are: 0 one UBX; 1 two UBX; 2 a fast line parser, then UBX; 3 UBX, then a slow
    // line parser; 4 none. Listeners for both names are registered in every layout, so deliveries
    // are logged whichever sub-parser is present.
    Rig(int layout, std::size_t limit) {
        parser.max_buffer_size = limit;
        auto add_ubx = [this] {
            ubx.push_back(std::make_shared<UbxSubParser>());
            parser.add_sub_parser(ubx.back());
        };
        auto add_line = [this](bool fast) {
            line.push_back(std::make_shared<LineSubParser>(fast));
            parser.add_sub_parser(line.back());
        };
        switch (layout) {
            case 0:
                add_ubx();
                break;
            case 1:
                add_ubx();
                add_ubx();
                break;
            case 2:
                add_line(true);
                add_ubx();
                break;
            case 3:
                add_ubx();
                add_line(false);
                break;
            default:
                break;  // no sub-parser at all
        }
        for (const char* name : {"UBX", "LINE"}) {
            parser.register_listener(
                name, std::make_shared<LambdaAdapter>([this, name](
                                                          const std::shared_ptr<StreamQuantum>& q) {
                    log.push_back({name, q->bytes ? *q->bytes : Bytes{}, header_values(*q)});
                }));
        }
    }
};

// The ASSERTs here only leave this function, and the caller stops by checking HasFatalFailure.
// Candidates are compared by their position in sub_parsers, because the shared pointers of two
// rigs never match. The buffer counts only when both sides agree that it exists.
void expect_same_state(const Rig& fast, const Rig& slow, const std::string& where) {
    ASSERT_EQ(fast.log.size(), slow.log.size()) << where;
    for (std::size_t i = 0; i < fast.log.size(); ++i) {
        ASSERT_TRUE(fast.log[i] == slow.log[i]) << where << ", delivery " << i;
    }
    ASSERT_EQ(fast.parser.candidates.size(), slow.parser.candidates.size()) << where;
    for (std::size_t i = 0; i < fast.parser.candidates.size(); ++i) {
        // Same positions in the sub-parser lists.
        const auto index = [](const Rig& r, const std::shared_ptr<SubParser>& c) {
            for (std::size_t k = 0; k < r.parser.sub_parsers.size(); ++k) {
                if (r.parser.sub_parsers[k] == c) {
                    return k;
                }
            }
            return r.parser.sub_parsers.size();
        };
        ASSERT_EQ(index(fast, fast.parser.candidates[i]), index(slow, slow.parser.candidates[i]))
            << where;
    }
    ASSERT_EQ(fast.parser.buffer == nullptr, slow.parser.buffer == nullptr) << where;
    if (fast.parser.buffer) {
        ASSERT_EQ(*fast.parser.buffer, *slow.parser.buffer) << where;
    }
    for (std::size_t k = 0; k < fast.ubx.size(); ++k) {
        const UbxSubParser& a = *fast.ubx[k];
        const UbxSubParser& b = *slow.ubx[k];
        ASSERT_EQ(a.state, b.state) << where;
        ASSERT_EQ(a.remaining, b.remaining) << where;
        ASSERT_EQ(a.payload_length, b.payload_length) << where;
        ASSERT_EQ(a.msg_class, b.msg_class) << where;
        ASSERT_EQ(a.msg_id, b.msg_id) << where;
        ASSERT_EQ(a.length_low, b.length_low) << where;
        ASSERT_EQ(a.ck_a, b.ck_a) << where;
        ASSERT_EQ(a.ck_b, b.ck_b) << where;
        ASSERT_EQ(a.rx_ck_a, b.rx_ck_a) << where;
        ASSERT_EQ(a.rx_ck_b, b.rx_ck_b) << where;
    }
    for (std::size_t k = 0; k < fast.line.size(); ++k) {
        ASSERT_EQ(fast.line[k]->length, slow.line[k]->length) << where;
        ASSERT_EQ(fast.line[k]->last, slow.line[k]->last) << where;
    }
}

// Frames, broken frames, lines and noise rich in sync bytes.
Bytes random_stream(std::mt19937& rng) {
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Bytes out;
    // The stream has 5 to 44 pieces. Kinds 0–2 are UBX frames: 0 intact, 1 with its last byte
    // flipped, 2 cut to half its size half of the time. Kind 3 is a line that ends in '#' one time
    // in three. Kinds 4–6 are noise of 0 to 59 bytes, where 0xB5, 0x62 and '$' each come up at
    // least one time in eight.
    const int pieces = 5 + pick(40);
    for (int p = 0; p < pieces; ++p) {
        const int kind = pick(7);
        if (kind <= 2) {
            // One payload in four is 0 to 399 bytes long, the rest 0 to 39; about a third of the
            // payload bytes are 0xB5.
            Bytes payload(static_cast<std::size_t>(pick(4) == 0 ? pick(400) : pick(40)));
            for (auto& b : payload) {
                b = static_cast<std::uint8_t>(pick(3) == 0 ? 0xB5 : pick(256));
            }
            Bytes frame = encode_ubx_frame(static_cast<std::uint8_t>(pick(4)),
                                           static_cast<std::uint8_t>(pick(256)), payload);
            if (kind == 1) {
                frame.back() ^= 0x01;  // bad checksum
            }
            if (kind == 2 && pick(2) == 0) {
                frame.resize(frame.size() / 2);  // cut short
            }
            out.insert(out.end(), frame.begin(), frame.end());
        } else if (kind == 3) {
            std::string text = "$LINE," + std::to_string(pick(100000));
            text += pick(3) == 0 ? "#" : "\n";
            out.insert(out.end(), text.begin(), text.end());
        } else {
            const int n = pick(60);
            for (int i = 0; i < n; ++i) {
                const int v = pick(8);
                out.push_back(v == 0 ? 0xB5 : v == 1 ? 0x62 : v == 2 ? '$' : pick(256));
            }
        }
    }
    return out;
}

TEST(ParserFastPaths, BlocksGiveTheSameStateAsSingleBytes) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        // round % 5 cycles through all five layouts, 600 rounds each.
        const int layout = round % 5;
        // Next to the default, the limits 64, 20, 9 and 0 are smaller than many of the generated
        // frames and lines.
        const std::size_t limits[] = {MultiProtocolParser::kDefaultMaxBufferSize, 64, 20, 9, 0};
        const std::size_t limit = limits[rng() % 5];
        Rig fast(layout, limit);
        Rig slow(layout, limit);
        const Bytes stream = random_stream(rng);
        std::size_t at = 0;
        while (at < stream.size()) {
            // Blocks are 1 to 300 bytes long, and the state is compared after every block. A fast
            // path that goes wrong and later comes back into line is still caught.
            const std::size_t block = std::min<std::size_t>(stream.size() - at, 1 + rng() % 300);
            fast.parser.feed(stream.data() + at, block);
            for (std::size_t i = 0; i < block; ++i) {
                slow.parser.parse_byte(stream[at + i]);
            }
            at += block;
            expect_same_state(fast, slow,
                              "round " + std::to_string(round) + ", layout " +
                                  std::to_string(layout) + ", limit " + std::to_string(limit) +
                                  ", at " + std::to_string(at));
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

}  // namespace
}  // namespace orvex
