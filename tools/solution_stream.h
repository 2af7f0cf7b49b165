#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tools/drive.h"
#include "tools/gps_time.h"
#include "ubx/solution_record.h"
#include "ubx/ubx_encoder.h"

// The byte stream of the simulated fusion host, epoch by epoch: its solution frames with the
// noise, the recorded frames and the faults asked for.
namespace orvex::sim {

// What the host sent as a reader that follows the framing sees it, for the tests that check
// what the node made of it. Random noise may form false frames that hide later frames from
// the reader; it is counted as sent.
struct Counts {
    std::uint64_t solutions = 0;      // solution frames that reach the reader intact
    std::uint64_t corrupted = 0;      // solution frames the reader cannot take
    std::uint64_t other = 0;          // other UBX frames (from a recording)
    std::uint64_t garbage_bytes = 0;  // noise bytes between frames

    Counts& operator+=(const Counts& more);
};

// "solutions S, corrupted C, other O, garbage_bytes G"
std::string format_counts(const Counts& counts);

struct StreamSettings {
    DriveSettings drive;
    bool extension = true;            // send the extension after the fixed part
    std::size_t garbage_bytes = 0;    // noise before every frame but a connection's first
    bool random_garbage = false;      // noise of any value; otherwise never 0xB5
    std::uint32_t seed = 1;           // of the noise
    std::uint64_t corrupt_every = 0;  // every k-th solution frame with a wrong checksum; 0 none
    // The solution frame of this number (counting from 1) claims a payload longer than it
    // has; 0 none. See SolutionStream.
    std::uint64_t bad_length_frame = 0;
    std::vector<Bytes> interleave_frames;  // one sent before every solution frame, in turn
};

// Everything the host sends for one epoch, the solution frame last so that its final byte
// ends the write.
struct Epoch {
    std::int64_t epoch = 0;
    std::uint64_t frame_number = 0;  // of the solution frame, counting from 1
    Bytes bytes;
    std::size_t frame_offset = 0;  // where the solution frame starts in bytes
    Counts counts;
    SolutionRecord record;  // as encoded; extension members at their defaults without one
    bool valid = false;     // the node receives the solution frame intact
};

// Builds the host's epochs in order. Solution frame n (counting from 1 over the whole run)
// gets id n modulo 256. With k = corrupt_every, frames k, 2k, ... carry a wrong CK_B.
//
// The drive starts with the first epoch built, whatever its number: the first frame the host
// sends is at the drive's starting point. Later epochs are that many 1/rate steps into the
// drive, so across connections the vehicle moves on with the time.
//
// The bad-length frame claims a payload length that reaches exactly to the end of the next
// epoch, so a reader that trusts the length field takes the next epoch into that frame and finds
// a wrong checksum at its end; looking again from the bad frame's second byte, as the node's
// framer does, it then finds the next epoch's frames intact. The bad frame counts as corrupted,
// the next epoch as sent. The next epoch is built in advance to learn its size and is sent as
// built when asked for next; a new connection gets it rebuilt as an ordinary epoch.
class SolutionStream {
public:
    SolutionStream(StreamSettings settings, EpochClock clock);

    // The bytes of the given epoch; first_of_connection leaves out the leading noise. Throws
    // std::length_error when the bad-length frame cannot reach over the next epoch.
    Epoch next(std::int64_t epoch, bool first_of_connection);

    const EpochClock& clock() const { return clock_; }
    const StreamSettings& settings() const { return settings_; }

private:
    Epoch build(std::int64_t epoch, std::uint64_t frame_number, bool first_of_connection);
    void append_noise(Epoch& out);

    StreamSettings settings_;
    EpochClock clock_;
    std::mt19937 noise_;
    std::uint64_t frames_built_ = 0;
    std::optional<std::int64_t> drive_start_;  // epoch of the drive's starting point
    std::optional<Epoch> swallowed_;  // the epoch after the bad-length frame, built in advance
};

}  // namespace orvex::sim
