// Framing, decoding and message building, each beside the least work that any implementation
// of it must do, timed in one run so that the ratios hold on a shared, noisy machine.
//
//   orvex_bench_framing [--captures=<dir>] [Google Benchmark options]
//
// Without --benchmark_repetitions the binary runs 5 repetitions, randomly interleaved, and
// prints after the usual table the ratios of the medians.

#include <benchmark/benchmark.h>
#include <nav_msgs/Path.h>
#include <ros/serialization.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_stream.h"
#include "ros1wire/ros1_serialization.h"
#include "settings/settings.h"
#include "solution/pose_stage.h"
#include "solution/receive_pipeline.h"
#include "solution/solution_messages.h"
#include "ubx/solution_decoder.h"
#include "ubx/ubx_encoder.h"

namespace orvex::bench {
namespace {

std::string g_captures_dir = ORVEX_CAPTURES_DIR;  // NOLINT: set once in main

const MixedStream& mixed_stream() {
    static const MixedStream stream = make_mixed_stream(g_captures_dir);
    return stream;
}

// What the node reads from the host alone: the same solution frames back to back.
const MixedStream& host_stream() {
    static const MixedStream stream = [] {
        MixedStream s;
        for (std::size_t i = 0; i < mixed_stream().solution_frames; ++i) {
            const Bytes frame = solution_frame(i);
            s.bytes.insert(s.bytes.end(), frame.begin(), frame.end());
            s.solution_bytes += frame.size();
            ++s.solution_frames;
        }
        return s;
    }();
    return stream;
}

// Streams with false frame starts. A UBX frame starts at B5 62 and its length field alone says
// where it ends, so a false start in noise claims up to 65,543 bytes; a framer that gives up
// everything such an attempt took loses the frames inside it.

constexpr std::size_t kGarbageFrames = 2000;
constexpr std::size_t kGarbageBytes = 300;
constexpr std::uint32_t kGarbageSeed = 1;
// A false start of the largest length: B5 62, class, id, length 65535.
const Bytes kMaximalFalseStart{0xB5, 0x62, 0x02, 0xE0, 0xFF, 0xFF};

// The host's solution frames, each followed by 300 random bytes of any value (as the simulated
// host's --random-garbage 300): now and then a B5 62 with a random length.
const MixedStream& random_garbage_stream() {
    static const MixedStream stream = [] {
        std::mt19937 noise(kGarbageSeed);
        std::uniform_int_distribution<int> byte(0, 255);
        MixedStream s;
        for (std::size_t i = 0; i < kGarbageFrames; ++i) {
            const Bytes frame = solution_frame(i);
            s.bytes.insert(s.bytes.end(), frame.begin(), frame.end());
            s.solution_bytes += frame.size();
            ++s.solution_frames;
            for (std::size_t k = 0; k < kGarbageBytes; ++k) {
                s.bytes.push_back(static_cast<std::uint8_t>(byte(noise)));
            }
            s.noise_bytes += kGarbageBytes;
        }
        return s;
    }();
    return stream;
}

// Back-to-back false starts of the largest length, one every 6 bytes, and nothing else: the
// hostile case for a framer that looks again inside a failed attempt. The pattern repeats
// across passes, so every attempt fails alike (checked before timing: no frame comes out).
const MixedStream& false_starts_stream() {
    static const MixedStream stream = [] {
        constexpr std::size_t kRepeats = (1 << 20) / 6;
        MixedStream s;
        for (std::size_t i = 0; i < kRepeats; ++i) {
            s.bytes.insert(s.bytes.end(), kMaximalFalseStart.begin(), kMaximalFalseStart.end());
        }
        s.noise_bytes = s.bytes.size();
        return s;
    }();
    return stream;
}

// The host's solution frames, each behind a false start of the largest length, which claims
// the next 66 frames.
const MixedStream& false_start_each_frame_stream() {
    static const MixedStream stream = [] {
        MixedStream s;
        for (std::size_t i = 0; i < host_stream().solution_frames; ++i) {
            s.bytes.insert(s.bytes.end(), kMaximalFalseStart.begin(), kMaximalFalseStart.end());
            s.noise_bytes += kMaximalFalseStart.size();
            const Bytes frame = solution_frame(i);
            s.bytes.insert(s.bytes.end(), frame.begin(), frame.end());
            s.solution_bytes += frame.size();
            ++s.solution_frames;
        }
        return s;
    }();
    return stream;
}

enum class Stream { kMixed, kHost, kRandomGarbage, kFalseStarts, kFalseStartEachFrame };

const MixedStream& stream_of(Stream kind) {
    switch (kind) {
        case Stream::kMixed:
            return mixed_stream();
        case Stream::kHost:
            return host_stream();
        case Stream::kRandomGarbage:
            return random_garbage_stream();
        case Stream::kFalseStarts:
            return false_starts_stream();
        default:
            return false_start_each_frame_stream();
    }
}

// Clean streams must give every solution frame; on the others what comes out is reported.
bool every_frame_required(Stream kind) { return kind == Stream::kMixed || kind == Stream::kHost; }

// The node feeds what one socket read returns: at most 1001 bytes per call.
constexpr std::size_t kReadSize = 1001;

// Into the node's receive pipeline up to decoding: the parser with its UBX sub-parser and the
// listener, which counts every frame and looks at its class and id.
void feed_in_reads(ReceivePipeline& pipeline, const Bytes& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kReadSize) {
        pipeline.feed(bytes.data() + at, std::min(kReadSize, bytes.size() - at));
    }
}

void BM_Framing_Parser(benchmark::State& state, Stream kind) {
    const MixedStream& stream = stream_of(kind);
    ReceivePipeline check;
    feed_in_reads(check, stream.bytes);
    if (every_frame_required(kind) && check.counts().solution_frames != stream.solution_frames) {
        state.SkipWithError("the parser did not find every solution frame of the stream");
        return;
    }
    if (kind == Stream::kFalseStarts && check.counts().frames != 0) {
        state.SkipWithError("a false start of the hostile stream happens to be a valid frame");
        return;
    }
    ReceivePipeline pipeline;
    for (auto _ : state) {
        feed_in_reads(pipeline, stream.bytes);
        benchmark::DoNotOptimize(pipeline.counts().frames);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.bytes.size()));
    // Over the timed passes, which continue one stream: an attempt open at the end of a pass
    // goes on into the next.
    const auto passes = static_cast<double>(state.iterations());
    state.counters["frames_per_pass"] = static_cast<double>(pipeline.counts().frames) / passes;
    state.counters["solutions_per_pass"] =
        static_cast<double>(pipeline.counts().solution_frames) / passes;
    state.counters["solutions_sent"] = static_cast<double>(stream.solution_frames);
}

// The reference: the 8-bit Fletcher checksum over every byte, the least work a framer that
// validates must do.
void BM_Framing_ChecksumReference(benchmark::State& state, Stream kind) {
    const MixedStream& stream = stream_of(kind);
    for (auto _ : state) {
        std::uint8_t ck_a = 0;
        std::uint8_t ck_b = 0;
        const std::uint8_t* data = stream.bytes.data();
        benchmark::DoNotOptimize(data);
        for (std::size_t i = 0; i < stream.bytes.size(); ++i) {
            ck_a = static_cast<std::uint8_t>(ck_a + data[i]);
            ck_b = static_cast<std::uint8_t>(ck_b + ck_a);
        }
        benchmark::DoNotOptimize(ck_a);
        benchmark::DoNotOptimize(ck_b);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.bytes.size()));
}

void BM_Decode(benchmark::State& state, bool decode_extension) {
    const std::shared_ptr<StreamQuantum> quantum = make_ubx_quantum(solution_frame(0));
    for (auto _ : state) {
        SolutionRecord record;
        decode_ubx_solution(record, quantum, decode_extension);
        benchmark::DoNotOptimize(record);
    }
}

void BM_Decode_FixedPart(benchmark::State& state) { BM_Decode(state, false); }
void BM_Decode_WithExtension(benchmark::State& state) { BM_Decode(state, true); }

// The reference for the decoder: copying the frame's bytes, which every decoder reads once.
void BM_Decode_CopyReference(benchmark::State& state) {
    const Bytes frame = solution_frame(0);
    std::vector<std::uint8_t> copy(frame.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame.data());
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

const msg::Time kNow(1700000000, 250000000);

void BM_Messages_Standard(benchmark::State& state) {
    const SolutionRecord record = driving_record(0);
    StandardMessages messages;
    for (auto _ : state) {
        const CallContext context = make_call_context(record, false, kNow);
        build_standard_messages(record, context, messages);
        benchmark::DoNotOptimize(messages);
    }
}

// The pose stage with pose, tf and odometry; the path is measured on its own below.
void BM_Messages_PoseTfOdom(benchmark::State& state) {
    Settings settings;
    settings.enable_pose = settings.enable_odom = settings.publish_to_tf = true;
    settings.decode_extension = true;
    PoseStage stage(settings);
    const SolutionRecord record = driving_record(0);
    PoseOutputs out;
    std::ostringstream console;
    for (auto _ : state) {
        const CallContext context = make_call_context(record, false, kNow);
        stage.process(record, context, out, console);
        benchmark::DoNotOptimize(out);
    }
}

// Appending one pose to a path already at its cap (default 10000 poses).
void BM_Path_AppendAtCap(benchmark::State& state) {
    Settings settings;
    settings.publish_path = true;
    PoseStage stage(settings);
    PoseOutputs out;
    std::ostringstream console;
    const SolutionRecord record = driving_record(0);
    const CallContext context = make_call_context(record, false, kNow);
    for (int i = 0; i < settings.path_max_length; ++i) {
        stage.process(record, context, out, console);
    }
    for (auto _ : state) {
        stage.process(record, context, out, console);
        benchmark::DoNotOptimize(out);
    }
    state.counters["poses"] = static_cast<double>(stage.path().poses.size());
}

// What a ROS 1 publication does with the path: size it and serialise it whole into a new buffer.
void BM_Path_SerializeAtCap(benchmark::State& state) {
    Settings settings;
    settings.publish_path = true;
    PoseStage stage(settings);
    PoseOutputs out;
    std::ostringstream console;
    const SolutionRecord record = driving_record(0);
    const CallContext context = make_call_context(record, false, kNow);
    for (int i = 0; i < settings.path_max_length; ++i) {
        stage.process(record, context, out, console);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t> m = ros1wire::serialize(stage.path());
        bytes = m.size();
        benchmark::DoNotOptimize(m.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["message_bytes"] = static_cast<double>(bytes);
}

// The plain way to keep the path, for comparison: a nav_msgs::Path whose list of poses drops
// its oldest at the cap, serialised by roscpp's generated code.
nav_msgs::Path plain_path_at_cap(std::size_t cap) {
    nav_msgs::Path path;
    path.header.frame_id = "map";
    path.header.stamp = ros::Time(kNow.sec, kNow.nsec);
    geometry_msgs::PoseStamped pose;
    pose.header = path.header;
    pose.pose.orientation.w = 1.0;
    path.poses.assign(cap, pose);
    return path;
}

void BM_Path_PlainListAppendAtCap(benchmark::State& state) {
    nav_msgs::Path path = plain_path_at_cap(Settings().path_max_length);
    const geometry_msgs::PoseStamped pose = path.poses.back();
    for (auto _ : state) {
        path.poses.erase(path.poses.begin());
        path.poses.push_back(pose);
        benchmark::DoNotOptimize(path.poses.data());
    }
}

void BM_Path_PlainListSerializeAtCap(benchmark::State& state) {
    const nav_msgs::Path path = plain_path_at_cap(Settings().path_max_length);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const ros::SerializedMessage m = ros::serialization::serializeMessage(path);
        bytes = m.num_bytes;
        benchmark::DoNotOptimize(m.buf.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The reference for the path: copying as many bytes as its serialised form holds.
void BM_Path_CopyReference(benchmark::State& state) {
    Settings settings;
    settings.publish_path = true;
    PoseStage stage(settings);
    PoseOutputs out;
    std::ostringstream console;
    const SolutionRecord record = driving_record(0);
    const CallContext context = make_call_context(record, false, kNow);
    for (int i = 0; i < settings.path_max_length; ++i) {
        stage.process(record, context, out, console);
    }
    const std::size_t size = ros1wire::serialized_length(stage.path());
    std::vector<std::uint8_t> from(size, 1);
    std::vector<std::uint8_t> to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

BENCHMARK_CAPTURE(BM_Framing_Parser, mixed, Stream::kMixed);
BENCHMARK_CAPTURE(BM_Framing_ChecksumReference, mixed, Stream::kMixed);
BENCHMARK_CAPTURE(BM_Framing_Parser, host_only, Stream::kHost);
BENCHMARK_CAPTURE(BM_Framing_ChecksumReference, host_only, Stream::kHost);
BENCHMARK_CAPTURE(BM_Framing_Parser, random_garbage, Stream::kRandomGarbage);
BENCHMARK_CAPTURE(BM_Framing_ChecksumReference, random_garbage, Stream::kRandomGarbage);
BENCHMARK_CAPTURE(BM_Framing_Parser, false_starts, Stream::kFalseStarts);
BENCHMARK_CAPTURE(BM_Framing_ChecksumReference, false_starts, Stream::kFalseStarts);
BENCHMARK_CAPTURE(BM_Framing_Parser, false_start_each_frame, Stream::kFalseStartEachFrame);
BENCHMARK_CAPTURE(BM_Framing_ChecksumReference, false_start_each_frame,
                  Stream::kFalseStartEachFrame);
BENCHMARK(BM_Decode_FixedPart);
BENCHMARK(BM_Decode_WithExtension);
BENCHMARK(BM_Decode_CopyReference);
BENCHMARK(BM_Messages_Standard);
BENCHMARK(BM_Messages_PoseTfOdom);
BENCHMARK(BM_Path_AppendAtCap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Path_SerializeAtCap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Path_CopyReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Path_PlainListAppendAtCap)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Path_PlainListSerializeAtCap)->Unit(benchmark::kMicrosecond);

// Keeps the median CPU time of every benchmark while the console reporter prints as usual.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    explicit MedianCollector(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool single = run.repetitions <= 1;
            if (single || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")) {
                cpu_ns[run.run_name.function_name + run.run_name.args] =
                    run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) *
                    1e9;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> cpu_ns;
};

void print_ratio(const MedianCollector& medians, const std::string& what, const std::string& name,
                 const std::string& reference, double goal) {
    const auto a = medians.cpu_ns.find(name);
    const auto b = medians.cpu_ns.find(reference);
    if (a == medians.cpu_ns.end() || b == medians.cpu_ns.end() || b->second <= 0.0) {
        return;
    }
    const double ratio = a->second / b->second;
    std::printf("%-34s %12.1f ns %12.1f ns %8.2f", what.c_str(), a->second, b->second, ratio);
    if (goal > 0.0) {
        std::printf("   goal <= %.1f: %s", goal, ratio <= goal ? "met" : "NOT met");
    }
    std::printf("\n");
}

}  // namespace
}  // namespace orvex::bench

int main(int argc, char** argv) {
    using orvex::bench::g_captures_dir;
    std::vector<char*> args(argv, argv + argc);
    bool repetitions_given = false;
    for (auto it = args.begin() + 1; it != args.end();) {
        const std::string arg(*it);
        if (arg.rfind("--captures=", 0) == 0) {
            g_captures_dir = arg.substr(std::strlen("--captures="));
            it = args.erase(it);
            continue;
        }
        repetitions_given = repetitions_given || arg.rfind("--benchmark_repetitions", 0) == 0;
        ++it;
    }
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_report_aggregates_only=true";
    if (!repetitions_given) {
        args.push_back(repetitions.data());
        args.push_back(interleave.data());
        args.push_back(aggregates.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    try {
        const auto& stream = orvex::bench::mixed_stream();
        std::printf(
            "stream: %zu bytes: %zu solution frames (%zu bytes), %zu capture bytes, %zu "
            "noise bytes\n",
            stream.bytes.size(), stream.solution_frames, stream.solution_bytes,
            stream.capture_bytes, stream.noise_bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orvex_bench_framing: %s\n", e.what());
        return 1;
    }
    orvex::bench::MedianCollector reporter(isatty(STDOUT_FILENO) != 0
                                               ? benchmark::ConsoleReporter::OO_Defaults
                                               : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nRatios of median CPU times          %15s %15s %8s\n", "measured", "reference",
                "ratio");
    print_ratio(reporter, "framing: parser / checksum loop", "BM_Framing_Parser/mixed",
                "BM_Framing_ChecksumReference/mixed", 3.0);
    print_ratio(reporter, "  host's frames only", "BM_Framing_Parser/host_only",
                "BM_Framing_ChecksumReference/host_only", 0.0);
    print_ratio(reporter, "  300 random bytes per frame", "BM_Framing_Parser/random_garbage",
                "BM_Framing_ChecksumReference/random_garbage", 0.0);
    print_ratio(reporter, "  back-to-back false starts", "BM_Framing_Parser/false_starts",
                "BM_Framing_ChecksumReference/false_starts", 0.0);
    print_ratio(reporter, "  false start before each frame",
                "BM_Framing_Parser/false_start_each_frame",
                "BM_Framing_ChecksumReference/false_start_each_frame", 0.0);
    print_ratio(reporter, "decode fixed part / frame copy", "BM_Decode_FixedPart",
                "BM_Decode_CopyReference", 0.0);
    print_ratio(reporter, "decode with extension / copy", "BM_Decode_WithExtension",
                "BM_Decode_CopyReference", 0.0);
    print_ratio(reporter, "path at cap: append / copy", "BM_Path_AppendAtCap",
                "BM_Path_CopyReference", 0.0);
    print_ratio(reporter, "path at cap: serialise / copy", "BM_Path_SerializeAtCap",
                "BM_Path_CopyReference", 0.0);
    print_ratio(reporter, "plain list at cap: append / copy", "BM_Path_PlainListAppendAtCap",
                "BM_Path_CopyReference", 0.0);
    print_ratio(reporter, "plain list: serialise / copy", "BM_Path_PlainListSerializeAtCap",
                "BM_Path_CopyReference", 0.0);
    benchmark::Shutdown();
    return 0;
}
