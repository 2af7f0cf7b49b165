/*
 * Builds the byte streams the benchmarks feed. Each solution frame encodes driving_record(index)
 * with one fixed host extension, built on the first call through a function-local static.
 * make_mixed_stream lays 200 such frames end to end, puts seeded noise after each one, and appends
 * whole recorded captures at fixed intervals. Capture files are sorted by path, so the same
 * directory always gives the same stream. MixedStream's counters split the total length into
 * solution, noise and capture bytes.
 */
#include "bench/bench_stream.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace orvex::bench {
namespace {

constexpr std::size_t kSolutionFrames = 200;
constexpr std::size_t kNoiseBytes = 32;
constexpr std::size_t kFramesPerCapture = 20;
constexpr std::uint32_t kNoiseSeed = 7;
// The frame start pair. The noise below must never form it across a boundary.
constexpr std::uint8_t kSync1 = 0xB5;
constexpr std::uint8_t kSync2 = 0x62;

// content_mask sets bits 0, 2, 7 and 9, so its value is 645.
SolutionExtension host_extension() {
    StationEntry station;
    station.position_flag = 1;
    station.position = {48.14, 11.58, 520.0};
    SensorEntry sensor;
    sensor.name_length = 8;
    sensor.content_mask = (1U << 0) | (1U << 2) | (1U << 7) | (1U << 9);
    sensor.rate_block = {0.0, 0.0, 5.7, 0.0, 0.0, 0.0};
    SolutionExtension ext;
    ext.stations = {station};
    ext.aux_block_count = 1;
    ext.sensors = {sensor};
    return ext;
}

// Only regular files ending in .ubx or .log are taken. An empty match throws, and so does
// directory_iterator itself when dir cannot be opened.
std::vector<std::filesystem::path> capture_files(const std::string& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".ubx" || ext == ".log")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        throw std::runtime_error("no recorded captures (*.ubx, *.log) in " + dir);
    }
    return files;
}

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Fields not set here keep the values of make_distinct_record. Index 200 gives t = 1.0, tow
// 302401.0, pos {13.5, -39.75, -1.5} and a first angle of 78.0.
SolutionRecord driving_record(std::size_t index) {
    SolutionRecord r = make_distinct_record();
    const double t = static_cast<double>(index) * 0.005;
    r.tow = 302400.0 + t;
    r.pos = {12.5 + t, -40.25 + 0.5 * t, -1.5};
    r.pos_stddev = {0.012, 0.014, 0.025};
    r.vel = {4.9, 1.1, -0.01};
    r.vel_stddev = {0.006, 0.006, 0.009};
    r.att_euler = {77.0 + t, 1.5, -0.75};
    r.att_euler_stddev = {0.15, 0.05, 0.05};
    r.num_sats = 12;
    return r;
}

Bytes solution_frame(std::size_t index) {
    static const SolutionExtension ext = host_extension();
    return encode_solution_frame(driving_record(index), &ext);
}

MixedStream make_mixed_stream(const std::string& captures_dir) {
    const std::vector<std::filesystem::path> files = capture_files(captures_dir);
    // The fixed seed makes the noise, and with it the whole stream, repeat exactly from run to
    // run.
    std::mt19937 noise(kNoiseSeed);
    std::uniform_int_distribution<int> byte(0, 255);
    MixedStream s;
    std::size_t next_capture = 0;
    for (std::size_t i = 0; i < kSolutionFrames; ++i) {
        const Bytes frame = solution_frame(i);
        s.bytes.insert(s.bytes.end(), frame.begin(), frame.end());
        s.solution_bytes += frame.size();
        ++s.solution_frames;
        for (std::size_t k = 0; k < kNoiseBytes; ++k) {
            auto value = static_cast<std::uint8_t>(byte(noise));
            // 0xB5 starts false frames that are rejected at their next byte, but never one
            // that could swallow the frame after the noise: no B5 62, no B5 at the end.
            const bool after_sync = s.bytes.back() == kSync1;
            while ((after_sync && value == kSync2) || (k + 1 == kNoiseBytes && value == kSync1)) {
                value = static_cast<std::uint8_t>(byte(noise));
            }
            s.bytes.push_back(value);
        }
        s.noise_bytes += kNoiseBytes;
        // This is true after frames 20, 40, … 200, which gives ten slots. Captures beyond the
        // tenth are never read, and when there are fewer than ten files the later slots stay
        // empty.
        if ((i + 1) % kFramesPerCapture == 0 && next_capture < files.size()) {
            const Bytes capture = read_file(files[next_capture++]);
            s.bytes.insert(s.bytes.end(), capture.begin(), capture.end());
            s.capture_bytes += capture.size();
        }
    }
    return s;
}

}  // namespace orvex::bench
