// The MCAP writer on an hour of output at 200 Hz (720,000 messages of 300 bytes on four
// channels), beside the least work any chunked writer must do with the same bytes: copying
// them into chunk-sized buffers and writing those, and for compressed files also compressing
// every chunk with the same compressor. The gap is the writer's own cost (records, indexes,
// CRCs, summary).
//
//   orvex_bench_mcap_write [--out-dir=DIR] [Google Benchmark options]
//
// Files go to DIR (default: the temporary folder) and are removed after each run; "null" runs
// write to /dev/null and measure the CPU side alone. Without --benchmark_repetitions the
// binary runs 3 repetitions, randomly interleaved.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "mcap/byte_buffer.h"
#include "mcap/byte_sink.h"
#include "mcap/chunk_compressor.h"
#include "mcap/mcap_writer.h"

namespace orvex::bench {
namespace {

using mcap::Compression;

constexpr std::size_t kMessages = 720'000;  // an hour at 200 Hz
constexpr std::size_t kPayloadSize = 300;
constexpr std::size_t kChannels = 4;
constexpr std::uint64_t kStart = 1'700'000'000'000'000'000ULL;
constexpr std::uint64_t kPeriod = 5'000'000;  // 200 Hz

std::string g_out_dir = std::filesystem::temp_directory_path().string();  // NOLINT: set in main

// Payloads shaped like serialised navigation messages: an encapsulation header, a stamp, a
// frame name, then doubles that drift slowly with noise in their low bits (position, attitude,
// velocities, covariances), so that compressors see realistic, not repeated, data.
const std::vector<std::uint8_t>& payloads() {
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> out(kMessages * kPayloadSize);
        std::uint64_t noise = 0x9E3779B97F4A7C15ULL;
        const auto next_noise = [&noise] {
            noise ^= noise >> 12;
            noise ^= noise << 25;
            noise ^= noise >> 27;
            return static_cast<double>((noise * 0x2545F4914F6CDD1DULL) >> 11) * 0x1.0p-53 - 0.5;
        };
        for (std::size_t i = 0; i < kMessages; ++i) {
            mcap::ByteBuffer message;
            message.put_u32(0x00000100);  // CDR, little endian
            const std::uint64_t stamp = kStart + i * kPeriod;
            message.put_u32(static_cast<std::uint32_t>(stamp / 1'000'000'000));
            message.put_u32(static_cast<std::uint32_t>(stamp % 1'000'000'000));
            message.put_u32(10);
            message.put_bytes(std::string_view("base_link\0", 10));
            std::memset(message.append(2), 0, 2);  // alignment of the doubles that follow
            const double t = static_cast<double>(i) / 200.0;
            while (message.size() + 8 <= kPayloadSize) {
                const auto k = static_cast<double>(message.size());
                // Measured values with noisy low bits; covariances that stay put for a while.
                double value = std::sin(t * 0.01 + k) * 100.0 + k + next_noise() * 1e-6;
                if (k > 150) {
                    value = 0.01 * (1.0 + 1e-3 * k) * (1.0 + std::floor(t / 60.0) * 1e-3);
                }
                std::uint64_t raw = 0;
                std::memcpy(&raw, &value, sizeof raw);
                message.put_u64(raw);
            }
            while (message.size() < kPayloadSize) {
                message.put_u8(0);
            }
            std::memcpy(out.data() + i * kPayloadSize, message.data(), kPayloadSize);
        }
        return out;
    }();
    return bytes;
}

// An output file, or /dev/null; a file is removed when the run ends.
class Output {
public:
    explicit Output(bool to_file) {
        path_ = to_file ? g_out_dir + "/orvex-bench-" + std::to_string(::getpid()) + ".mcap"
                        : "/dev/null";
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            throw std::system_error(errno, std::generic_category(), path_);
        }
        remove_ = to_file;
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    Output(Output&&) = delete;
    Output& operator=(Output&&) = delete;
    ~Output() {
        ::close(fd_);
        if (remove_) {
            ::unlink(path_.c_str());
        }
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    bool remove_ = false;
};

void report(benchmark::State& state, std::uint64_t file_bytes) {
    const auto payload_bytes = static_cast<std::int64_t>(kMessages * kPayloadSize);
    state.SetBytesProcessed(payload_bytes * static_cast<std::int64_t>(state.iterations()));
    state.SetItemsProcessed(static_cast<std::int64_t>(kMessages * state.iterations()));
    state.counters["file_MB"] = static_cast<double>(file_bytes) / 1e6;
    state.counters["file/payload"] =
        static_cast<double>(file_bytes) / static_cast<double>(payload_bytes);
}

void mcap_writer(benchmark::State& state, Compression compression, std::optional<int> level,
                 bool to_file, std::size_t chunk_size) {
    const std::vector<std::uint8_t>& data = payloads();
    std::uint64_t file_bytes = 0;
    for (auto _ : state) {
        Output output(to_file);
        mcap::WriterOptions options;
        options.profile = "ros2";
        options.compression = compression;
        options.compression_level = level;
        options.chunk_size = chunk_size;
        mcap::McapWriter writer(output.fd(), output.path(), options);
        std::uint16_t channels[kChannels] = {};
        const std::uint16_t schema = writer.add_schema("pkg/msg/Solution", "ros2msg", "");
        for (std::size_t c = 0; c < kChannels; ++c) {
            channels[c] = writer.add_channel("/topic" + std::to_string(c), "cdr", schema,
                                             {{"offered_qos_profiles", "- history: 3\n"}});
        }
        for (std::size_t i = 0; i < kMessages; ++i) {
            const std::uint64_t time = kStart + i * kPeriod;
            writer.write_message(channels[i % kChannels], static_cast<std::uint32_t>(i), time, time,
                                 data.data() + i * kPayloadSize, kPayloadSize);
        }
        writer.finish();
        file_bytes = writer.bytes_written();
    }
    report(state, file_bytes);
}

// The floor: the same payloads copied into chunk-sized buffers, each compressed once when
// asked, and written.
void reference(benchmark::State& state, Compression compression, std::optional<int> level,
               bool to_file, std::size_t chunk_size) {
    const std::vector<std::uint8_t>& data = payloads();
    std::uint64_t file_bytes = 0;
    for (auto _ : state) {
        Output output(to_file);
        mcap::FdSink sink(output.fd(), output.path());
        mcap::ChunkCompressor compressor(compression, level);
        mcap::ByteBuffer chunk;
        chunk.reserve(chunk_size + kPayloadSize);
        file_bytes = 0;
        const auto flush = [&] {
            mcap::ConstBytes piece{chunk.data(), chunk.size()};
            if (compression != Compression::kNone) {
                const mcap::ByteBuffer& packed = compressor.compress(chunk.data(), chunk.size());
                piece = {packed.data(), packed.size()};
            }
            sink.write(&piece, 1);
            file_bytes += piece.size;
            chunk.clear();
        };
        for (std::size_t i = 0; i < kMessages; ++i) {
            chunk.put_bytes(data.data() + i * kPayloadSize, kPayloadSize);
            if (chunk.size() >= chunk_size) {
                flush();
            }
        }
        flush();
    }
    report(state, file_bytes);
}

void register_all() {
    struct Variant {
        const char* name;
        Compression compression;
        std::optional<int> level;
    };
    const Variant variants[] = {{"none", Compression::kNone, std::nullopt},
                                {"zstd", Compression::kZstd, std::nullopt},
                                {"zstd_level1", Compression::kZstd, 1},
                                {"lz4", Compression::kLz4, std::nullopt}};
    constexpr std::size_t kDefault = mcap::WriterOptions::kDefaultChunkSize;
    // CPU time (with the kernel's share of writing), which a busy shared machine disturbs less
    // than wall-clock time.
    for (const bool to_file : {true, false}) {
        const std::string sink = to_file ? "file" : "null";
        for (const Variant& v : variants) {
            benchmark::RegisterBenchmark(("mcap/" + std::string(v.name) + "/" + sink).c_str(),
                                         mcap_writer, v.compression, v.level, to_file, kDefault)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
            benchmark::RegisterBenchmark(("reference/" + std::string(v.name) + "/" + sink).c_str(),
                                         reference, v.compression, v.level, to_file, kDefault)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    }
    // The chunk size's effect on the compressed file.
    for (const std::size_t chunk_size : {std::size_t{768} * 1024, std::size_t{4} * 1024 * 1024}) {
        benchmark::RegisterBenchmark(
            ("mcap/zstd/file/chunk_" + std::to_string(chunk_size / 1024) + "KiB").c_str(),
            mcap_writer, Compression::kZstd, std::nullopt, true, chunk_size)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
}

}  // namespace
}  // namespace orvex::bench

int main(int argc, char** argv) {
    std::vector<char*> args;
    bool repetitions_given = false;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--out-dir=", 0) == 0) {
            orvex::bench::g_out_dir = arg.substr(10);
            continue;
        }
        repetitions_given = repetitions_given || arg.rfind("--benchmark_repetitions", 0) == 0;
        args.push_back(argv[i]);
    }
    std::string repetitions = "--benchmark_repetitions=3";
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (!repetitions_given) {
        args.push_back(repetitions.data());
        args.push_back(interleave.data());
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    orvex::bench::payloads();  // generated once, outside the timings
    orvex::bench::register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
