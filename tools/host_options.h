#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/drive.h"

// Command line of the simulated fusion host.
namespace orvex::sim {

// The solution frame sent with a too-large length field under --bad-length.
constexpr std::uint64_t kBadLengthFrame = 3;

struct HostOptions {
    std::string bind_address = "127.0.0.1";
    int port = 6001;  // 0: any free port, printed when listening
    int rate_hz = 10;
    DriveSettings drive;
    bool extension = true;

    // Limits on solution frames (valid and corrupted alike).
    std::uint64_t count = 0;                    // over the run, then close and exit; 0 no limit
    bool linger = false;                        // after count, wait for the node to close first
    std::optional<std::uint64_t> close_after;   // per connection; then close, accept again
    std::optional<std::uint64_t> silent_after;  // per connection; then send nothing, keep open

    // Faults and other traffic.
    std::size_t garbage_bytes = 0;
    bool random_garbage = false;
    std::uint32_t seed = 1;
    std::uint64_t corrupt_every = 0;
    bool bad_length = false;
    std::string interleave_file;

    // Replay of recorded bytes instead of the drive.
    std::string replay_file;
    std::size_t replay_chunk = 1000;
    bool replay_fast = false;

    // Time: GPS time from the system clock unless a start is given.
    bool fixed_start = false;
    std::int64_t start_week = 2390;
    double start_tow = 0.0;

    // Writes the stream of one connection to this file instead of serving TCP; needs count.
    std::string write_file;
    bool force = false;  // with write_file: replace an existing file

    std::string send_log;
    bool wait_for_go = false;  // hold solutions back until SIGUSR1, sending other frames
    bool help = false;
};

// Reads the arguments after the program name. Throws std::invalid_argument with a one-line
// reason for an unknown option, a missing or malformed value, a value out of range or
// options that exclude each other.
HostOptions parse_host_options(const std::vector<std::string>& args);

// The text of --help.
std::string host_usage();

}  // namespace orvex::sim
