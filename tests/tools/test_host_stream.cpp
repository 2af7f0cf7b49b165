// The simulated host's byte stream read by the node's own framer and decoder: what the host
// claims to have sent must be what the node can take from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "stream/lambda_adapter.h"
#include "stream/multi_protocol_parser.h"
#include "stream/ubx_sub_parser.h"
#include "tools/capture_frames.h"
#include "tools/host_options.h"
#include "tools/solution_stream.h"
#include "ubx/solution_decoder.h"
#include "ubx/ubx_encoder.h"

namespace orvex::sim {
namespace {

// This path is relative to the working directory the tests run in.
const std::string kCaptureDir = "../shared/ubx-captures/";

// The node's framing and decoding, collecting what it delivers.
class NodeReader {
public:
    // Only the UBX sub-parser is added. Frames of the solution class and id are decoded into
    // `solutions` and all other frames only counted. The listener captures `this`, so the reader
    // must stay where it was made.
    explicit NodeReader(bool decode_extension) {
        parser_.add_sub_parser(std::make_shared<UbxSubParser>());
        parser_.register_listener(
            "UBX", std::make_shared<LambdaAdapter>([this, decode_extension](
                                                       const std::shared_ptr<StreamQuantum>& q) {
                if (q->int_meta("cls") == kSolutionClass && q->int_meta("id") == kSolutionId) {
                    SolutionRecord record;
                    decode_ubx_solution(record, q, decode_extension);
                    solutions.push_back(record);
                } else {
                    ++other;
                }
            }));
    }

    void feed(const Bytes& bytes) { parser_.feed(bytes.data(), bytes.size()); }

    std::vector<SolutionRecord> solutions;
    std::uint64_t other = 0;

private:
    MultiProtocolParser parser_;
};

struct StreamCase {
    const char* name;
    StreamSettings settings;
};

StreamSettings make_settings(bool extension, std::size_t garbage, std::uint64_t corrupt_every,
                             std::uint64_t bad_length_frame, const char* interleave) {
    StreamSettings s;
    s.extension = extension;
    s.garbage_bytes = garbage;
    s.corrupt_every = corrupt_every;
    s.bad_length_frame = bad_length_frame;
    // The interleaved frames are cut from a recording when the settings are made; `read_file`
    // throws `std::runtime_error` when the file is missing.
    if (interleave != nullptr) {
        s.interleave_frames = cut_ubx_frames(read_file(kCaptureDir + interleave));
    }
    return s;
}

std::vector<StreamCase> stream_cases() {
    return {
        {"plain", make_settings(true, 0, 0, 0, nullptr)},
        {"fixed part only", make_settings(false, 0, 0, 0, nullptr)},
        {"noise", make_settings(true, 37, 0, 0, nullptr)},
        {"corrupted", make_settings(true, 0, 3, 0, nullptr)},
        {"recorded frames", make_settings(true, 0, 0, 0, "pygpsdata-NAV.log")},
        {"bad length", make_settings(true, 0, 0, 3, nullptr)},
        {"bad length, fixed part only", make_settings(false, 0, 0, 1, nullptr)},
        {"everything", make_settings(true, 11, 4, 6, "pygpsdata-MON.log")},
    };
}

TEST(HostStream, NodeTakesExactlyTheSolutionsCountedAsSent) {
    // At 10 Hz from tow 604797.0, the 40 epochs span 4 s and cross the week rollover at epoch 30.
    constexpr std::int64_t kEpochs = 40;
    for (const auto& c : stream_cases()) {
        SCOPED_TRACE(c.name);
        SolutionStream stream(c.settings, EpochClock::starting_at(10, 2345, 604797.0));
        NodeReader node(c.settings.extension);
        Counts sent;
        std::vector<SolutionRecord> expected;
        for (std::int64_t k = 0; k < kEpochs; ++k) {
            // `frame_number` is 1-based, and `true` marks epoch 0 as the first of a connection.
            const Epoch epoch = stream.next(k, k == 0);
            EXPECT_EQ(epoch.frame_number, static_cast<std::uint64_t>(k + 1));
            node.feed(epoch.bytes);
            sent += epoch.counts;
            if (epoch.valid) {
                expected.push_back(epoch.record);
            }
            // Each epoch sends exactly one solution frame, either intact or corrupted; interleaved
            // frames are counted as `other`.
            EXPECT_EQ(epoch.counts.solutions + epoch.counts.corrupted, 1u);
        }
        EXPECT_EQ(sent.solutions, expected.size());
        EXPECT_EQ(sent.solutions + sent.corrupted, static_cast<std::uint64_t>(kEpochs));
        EXPECT_EQ(node.other, sent.other);
        ASSERT_EQ(node.solutions.size(), expected.size());
        for (std::size_t k = 0; k < expected.size(); ++k) {
            // `record_differences` returns an empty string when the two records agree, and the
            // records must arrive in the order sent.
            ASSERT_EQ(record_differences(expected[k], node.solutions[k]), "") << k;
        }
    }
}

TEST(HostStream, FaultsHitTheFramesTheyName) {
    // Frames 3, 6, 9, ... corrupted; frame 5 has the bad length (frame 6, which it claims, is
    // found again inside it but is one of the corrupted).
    SolutionStream stream(make_settings(true, 5, 3, 5, nullptr),
                          EpochClock::starting_at(5, 2345, 100.0));
    NodeReader node(true);
    for (std::int64_t k = 0; k < 12; ++k) {
        node.feed(stream.next(k, k == 0).bytes);
    }
    std::vector<int> ids;
    for (const auto& r : node.solutions) {
        ids.push_back(r.id);
    }
    // Frames 3, 6, 9 and 12 are corrupted and frame 5 is lost to its bad length, which leaves
    // these ids.
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 4, 7, 8, 10, 11}));
    // The third solution taken is frame 4, epoch k = 3 at 5 Hz, so 100.0 + 3 / 5 = 100.6.
    EXPECT_NEAR(node.solutions[2].tow, 100.6, 1e-9);
    EXPECT_EQ(node.solutions[2].week, 2345);
}

TEST(HostStream, NoiseNeverHoldsTheFirstSyncByte) {
    SolutionStream stream(make_settings(false, 2000, 0, 0, nullptr),
                          EpochClock::starting_at(10, 2345, 0.0));
    // The first epoch of a connection carries no noise, so its frame starts at byte 0.
    const Epoch first = stream.next(0, true);
    EXPECT_EQ(first.frame_offset, 0u);
    EXPECT_EQ(first.counts.garbage_bytes, 0u);
    for (std::int64_t k = 1; k < 20; ++k) {
        const Epoch epoch = stream.next(k, false);
        // Every later epoch puts its 2000 noise bytes before the frame, and none of them may be
        // 0xB5, the byte the framer looks for to start a frame.
        ASSERT_EQ(epoch.frame_offset, 2000u);
        EXPECT_EQ(epoch.counts.garbage_bytes, 2000u);
        for (std::size_t at = 0; at < epoch.frame_offset; ++at) {
            ASSERT_NE(epoch.bytes[at], 0xB5) << "epoch " << k << ", byte " << at;
        }
    }
}

TEST(HostStream, SwallowedEpochGoesIntactToANewConnection) {
    SolutionStream stream(make_settings(true, 0, 0, 1, nullptr),
                          EpochClock::starting_at(10, 2345, 0.0));
    // With `bad_length_frame` 1 the first frame's length is wrong, so the epoch is not valid.
    const Epoch bad = stream.next(0, true);
    EXPECT_FALSE(bad.valid);
    // The connection ends here; the next one starts with the epoch built in advance.
    const Epoch next = stream.next(1, true);
    EXPECT_TRUE(next.valid);
    // The new connection sends frame 2 alone, and the node must take it as a whole solution.
    EXPECT_EQ(next.frame_number, 2u);
    NodeReader node(true);
    node.feed(next.bytes);
    ASSERT_EQ(node.solutions.size(), 1u);
    EXPECT_EQ(node.solutions[0].id, 2);
}

TEST(HostStream, FirstFrameSentIsAtTheStartOfTheDrive) {
    // Time from the system clock: the first connection's first epoch is however many epochs
    // after the host's start the node happened to connect, here 2 s at 10 Hz.
    const StreamSettings settings = make_settings(true, 0, 0, 0, nullptr);
    SolutionStream stream(settings, EpochClock::starting_at(10, 2345, 500.0));
    struct Case {
        std::int64_t epoch;
        bool first_of_connection;
        double drive_seconds;
    };
    // A second connection after a pause: the vehicle has moved on with the time.
    const std::vector<Case> cases = {
        {20, true, 0.0}, {21, false, 0.1}, {30, false, 1.0}, {95, true, 7.5}, {96, false, 7.6}};
    // Drive time counts from the first connection's first epoch, epoch 20, not from each
    // connection's start. Epoch 95 gives (95 − 20) / 10 = 7.5 s, while its tow is 500 + 9.5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.epoch);
        const SolutionRecord sent = stream.next(c.epoch, c.first_of_connection).record;
        const SolutionRecord expected = drive_at(settings.drive, c.drive_seconds).record;
        EXPECT_EQ(sent.pos, expected.pos);
        EXPECT_EQ(sent.vel, expected.vel);
        EXPECT_EQ(sent.att_euler, expected.att_euler);
        EXPECT_DOUBLE_EQ(sent.tow, 500.0 + static_cast<double>(c.epoch) / 10);
    }
    // The origin heading north at 5 m/s, as the usage text says.
    SolutionStream again(settings, EpochClock::starting_at(10, 2345, 500.0));
    // A fresh stream whose first connection also starts at epoch 20 must put the vehicle at the
    // origin.
    const SolutionRecord first = again.next(20, true).record;
    EXPECT_EQ(first.pos, (Vec3{0.0, 0.0, 0.0}));
    EXPECT_EQ(first.vel, (Vec3{5.0, 0.0, 0.0}));
    EXPECT_EQ(first.att_euler[0], 0.0);
}

TEST(CaptureFrames, FindsTheFramesOfEveryRecording) {
    struct Case {
        const char* file;
        std::size_t frames;
    };
    // Counts of UBX frames with a correct checksum, as listed beside the recordings.
    const std::vector<Case> cases = {
        {"2023-4-17_82912_serial-COM3.ubx", 160},
        {"pygpsdata-BADHDR.log", 2},
        {"pygpsdata-MIXED-RTCM3.log", 1},
        {"pygpsdata-MIXED3.log", 3},
        {"pygpsdata-MIXED3BADCK.log", 1},
        {"pygpsdata-MON.log", 12},
        {"pygpsdata-NAV.log", 28},
        {"pygpsdata-RXMRAWX.log", 14},
        {"pygpsdata-SF-calibration.log", 1621},
        {"ucenter-ZEDF9P-configdebug.log", 188},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Only frames with a correct checksum are cut, as the expected counts assume.
        const std::vector<Bytes> frames = cut_ubx_frames(read_file(kCaptureDir + c.file));
        EXPECT_EQ(frames.size(), c.frames);
        // Each one whole: the node's framer delivers it as one frame.
        NodeReader node(false);
        for (const auto& frame : frames) {
            node.feed(frame);
        }
        // `other` must count every frame, so none of these recordings holds a frame of the
        // solution class and id, and each cut frame is framed whole.
        EXPECT_EQ(node.other, c.frames);
    }
    EXPECT_THROW(read_file(kCaptureDir + "no-such-file"), std::runtime_error);
}

TEST(HostOptions, ReadsValuesAndRejectsBadOnes) {
    // With no arguments the defaults apply, and without `--start-tow` the start is not fixed.
    const HostOptions defaults = parse_host_options({});
    EXPECT_EQ(defaults.bind_address, "127.0.0.1");
    EXPECT_EQ(defaults.port, 6001);
    EXPECT_EQ(defaults.rate_hz, 10);
    EXPECT_TRUE(defaults.extension);
    EXPECT_FALSE(defaults.fixed_start);

    // `--start-tow` also sets `fixed_start`, and `--random-garbage` sets both the byte count and
    // the random flag. `silent_after` is optional, so 0 is told apart from unset.
    const HostOptions o =
        parse_host_options({"--port", "0", "--rate", "1000", "--start-tow", "12.5",
                            "--random-garbage", "9", "--silent-after", "0", "--no-extension"});
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.rate_hz, 1000);
    EXPECT_TRUE(o.fixed_start);
    EXPECT_EQ(o.start_tow, 12.5);
    EXPECT_EQ(o.garbage_bytes, 9u);
    EXPECT_TRUE(o.random_garbage);
    ASSERT_TRUE(o.silent_after.has_value());
    EXPECT_EQ(*o.silent_after, 0u);
    EXPECT_FALSE(o.extension);

    // As roslaunch starts it: its special arguments follow the host's own.
    const HostOptions to_file =
        parse_host_options({"--write", "run.ubx", "--count", "720000", "--force", "--rate", "200"});
    EXPECT_EQ(to_file.write_file, "run.ubx");
    EXPECT_TRUE(to_file.force);
    EXPECT_EQ(to_file.count, 720000u);

    // Words of the form `__name:=value` are passed over, while "name:=x" and "__name" appear among
    // the rejected ones below.
    const HostOptions launched = parse_host_options(
        {"--port", "16123", "__name:=orvex_sim_host", "__log:=/tmp/log/orvex_sim_host-2.log"});
    EXPECT_EQ(launched.port, 16123);

    // Among these: `--write` needs a non-empty name and `--count`; `--force` needs `--write`; and
    // `--write` excludes `--port`, `--replay`, `--close-after` and `--send-log`. `--garbage`
    // excludes `--random-garbage`, and `--close-after` excludes `--silent-after`.
    const std::vector<std::vector<std::string>> rejected = {
        {"--rate", "0"},
        {"--rate", "1001"},
        {"--rate", "10x"},
        {"--port", "65536"},
        {"--count"},
        {"--count", "0"},
        {"--bind", "localhost"},
        {"--start-tow", "604800"},
        {"--garbage", "1", "--random-garbage", "1"},
        {"--close-after", "1", "--silent-after", "1"},
        {"--linger"},
        {"--bogus"},
        {"name:=x"},
        {"__name"},
        {"--write", "f.ubx"},
        {"--write", "", "--count", "1"},
        {"--force", "--count", "1"},
        {"--write", "f.ubx", "--count", "1", "--port", "0"},
        {"--write", "f.ubx", "--count", "1", "--replay", "r.ubx"},
        {"--write", "f.ubx", "--count", "1", "--close-after", "3"},
        {"--write", "f.ubx", "--count", "1", "--send-log", "s.log"},
    };
    // Each argument list alone must throw; its first word is printed to name the failing case.
    for (const auto& args : rejected) {
        EXPECT_THROW(parse_host_options(args), std::invalid_argument) << args[0];
    }
}

}  // namespace
}  // namespace orvex::sim
