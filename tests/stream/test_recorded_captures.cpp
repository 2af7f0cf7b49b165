// Recorded receiver output from others, read from ../shared/ubx-captures at test time: the
// framer must find exactly the frames that independent decoders found in these files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "stream/lambda_adapter.h"
#include "stream/multi_protocol_parser.h"
#include "stream/ubx_sub_parser.h"

namespace orvex {
namespace {

// Relative to the test's working directory, so the suite must run from a directory that has
// ../shared beside it.
const std::string kCaptureDir = "../shared/ubx-captures/";

using ClassId = std::pair<int, int>;

// Counts the frames the UBX sub-parser ends with a wrong checksum.
class CountingUbxSubParser : public UbxSubParser {
public:
    // Hands every byte to the real sub-parser and only counts INVALID results, so framing
    // behaviour is unchanged.
    int parse(std::uint8_t byte) override {
        const int result = UbxSubParser::parse(byte);
        if (result == INVALID) {
            ++invalid;
        }
        return result;
    }
    int invalid = 0;
};

// zero_length counts frames whose "len" metadata is 0; bytes is the file size, which the caller
// uses to detect a missing or changed capture.
struct Framed {
    std::vector<ClassId> frames;  // in stream order
    int zero_length = 0;
    int invalid = 0;
    std::size_t bytes = 0;
};

// An unreadable file yields no bytes rather than an error, and the size assertion in the caller
// then reports it. Every delivered frame's length must equal its payload length plus 8. The last
// feed passes only what remains: 2900 bytes in blocks of 1001 are fed as 1001, 1001 and 898.
Framed frame_file(const std::string& name, std::size_t block) {
    std::ifstream in(kCaptureDir + name, std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    Framed out;
    out.bytes = data.size();
    // Kept as a pointer to the subclass so its invalid count can still be read after the parser,
    // which shares ownership, has used it.
    auto sub = std::make_shared<CountingUbxSubParser>();
    MultiProtocolParser parser;
    parser.add_sub_parser(sub);
    parser.register_listener("UBX",
                             std::make_shared<LambdaAdapter>([&](std::shared_ptr<StreamQuantum> q) {
                                 out.frames.emplace_back(static_cast<int>(q->int_meta("cls")),
                                                         static_cast<int>(q->int_meta("id")));
                                 if (q->int_meta("len") == 0) {
                                     ++out.zero_length;
                                 }
                                 EXPECT_EQ(q->length, q->int_meta("len") + 8);
                             }));
    for (std::size_t at = 0; at < data.size(); at += block) {
        parser.feed(data.data() + at, std::min(block, data.size() - at));
    }
    out.invalid = sub->invalid;
    return out;
}

// Ordered map keyed by (class, id); comparing two such maps fails on any extra, missing or
// miscounted pair.
std::map<ClassId, int> histogram(const std::vector<ClassId>& frames) {
    std::map<ClassId, int> h;
    for (const auto& f : frames) {
        ++h[f];
    }
    return h;
}

struct CaptureCase {
    std::string file;
    std::size_t bytes;
    std::size_t valid;
    int bad_checksum;
    int zero_length;
    std::map<ClassId, int> by_class_id;  // empty where the whole histogram is not listed
};

TEST(RecordedCaptures, FramesMatchTheIndependentCounts) {
    // Where a histogram is listed, its counts sum to valid: 7 + 56 + 27 + 70 = 160 for the first
    // file, and 527 + 527 + 1 + 1 + 8 + 527 + 30 = 1621 for the calibration file.
    const std::vector<CaptureCase> cases = {
        {"2023-4-17_82912_serial-COM3.ubx",
         43683,
         160,
         0,
         0,
         {{{0x05, 0x00}, 7}, {{0x05, 0x01}, 56}, {{0x06, 0x8A}, 27}, {{0x06, 0x8B}, 70}}},
        {"pygpsdata-BADHDR.log", 452, 2, 0, 0, {{{0x01, 0x06}, 1}, {{0x01, 0x30}, 1}}},
        {"pygpsdata-MIXED-RTCM3.log", 1227, 1, 0, 0, {{{0x01, 0x07}, 1}}},
        {"pygpsdata-MIXED3.log", 560, 3, 0, 0, {{{0x01, 0x07}, 3}}},
        {"pygpsdata-MIXED3BADCK.log", 414, 1, 1, 0, {{{0x01, 0x07}, 1}}},
        {"pygpsdata-MON.log",
         1240,
         12,
         0,
         0,
         {{{0x0A, 0x02}, 1},
          {{0x0A, 0x04}, 1},
          {{0x0A, 0x06}, 1},
          {{0x0A, 0x07}, 1},
          {{0x0A, 0x08}, 1},
          {{0x0A, 0x09}, 1},
          {{0x0A, 0x0B}, 1},
          {{0x0A, 0x31}, 1},
          {{0x0A, 0x36}, 1},
          {{0x0A, 0x37}, 1},
          {{0x0A, 0x38}, 2}}},
        {"pygpsdata-NAV.log", 2900, 28, 0, 0, {}},
        {"pygpsdata-RXMRAWX.log", 10384, 14, 0, 0, {{{0x02, 0x15}, 14}}},
        {"pygpsdata-SF-calibration.log",
         122317,
         1621,
         0,
         14,
         {{{0x01, 0x05}, 527},
          {{0x01, 0x17}, 527},
          {{0x05, 0x00}, 1},
          {{0x06, 0x01}, 1},
          {{0x0A, 0x04}, 8},
          {{0x10, 0x10}, 527},
          {{0x13, 0x10}, 30}}},
        {"ucenter-ZEDF9P-configdebug.log", 24518, 188, 0, 7, {}},
    };

    for (const auto& c : cases) {
        // Whole file at once, and in blocks of the size the socket reads.
        for (std::size_t block : {std::size_t{1} << 30, std::size_t{1001}}) {
            SCOPED_TRACE(c.file + " in blocks of " + std::to_string(block));
            const Framed f = frame_file(c.file, block);
            // ASSERT returns from the whole test, so counts from a missing or altered file are
            // never compared.
            ASSERT_EQ(f.bytes, c.bytes) << "capture missing or changed";
            EXPECT_EQ(f.frames.size(), c.valid);
            EXPECT_EQ(f.invalid, c.bad_checksum);
            EXPECT_EQ(f.zero_length, c.zero_length);
            if (!c.by_class_id.empty()) {
                EXPECT_EQ(histogram(f.frames), c.by_class_id);
            }
        }
    }
}

TEST(RecordedCaptures, FrameOrderDetails) {
    const Framed nav = frame_file("pygpsdata-NAV.log", 1001);
    const std::set<ClassId> distinct(nav.frames.begin(), nav.frames.end());
    // 28 distinct pairs among 28 frames means no class and id pair repeats in this file.
    EXPECT_EQ(distinct.size(), 28U);
    for (const auto& f : nav.frames) {
        EXPECT_EQ(f.first, 0x01);
    }

    const Framed config = frame_file("ucenter-ZEDF9P-configdebug.log", 1001);
    ASSERT_EQ(config.frames.size(), 188U);
    EXPECT_EQ(std::set<ClassId>(config.frames.begin(), config.frames.end()).size(), 24U);
    // Index 4 and the last element pin the frame order, which the count checks above do not.
    EXPECT_EQ(config.frames[4], ClassId(0x06, 0x8B));
    EXPECT_EQ(config.frames.back(), ClassId(0x0C, 0x4B));
}

}  // namespace
}  // namespace orvex
