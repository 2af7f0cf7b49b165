#pragma once

#include <cstddef>
#include <string>

#include "ubx/solution_record.h"
#include "ubx/ubx_encoder.h"

// The byte streams the benchmarks feed: what the fusion host sends, with other traffic and
// noise around it.
namespace orvex::bench {

// A solution as a moving vehicle reports it: finite position, attitude and deviations, the
// time of week stepping 5 ms per solution.
SolutionRecord driving_record(std::size_t index);

// The host's solution frame: the record of driving_record(index) with the extension the host
// sends (12 satellite blocks, one reference station with position, one auxiliary block, one
// sensor entry with the angular rate).
Bytes solution_frame(std::size_t index);

struct MixedStream {
    Bytes bytes;
    std::size_t solution_frames = 0;
    std::size_t solution_bytes = 0;
    std::size_t capture_bytes = 0;
    std::size_t noise_bytes = 0;
};

// 200 solution frames, each followed by 32 bytes of noise (fixed seed; any value, but never
// a B5 62 pair nor a B5 last, which would swallow the next frame); after every 20th frame,
// the next of the recorded captures in captures_dir, whole. Throws
// std::runtime_error when a capture cannot be read.
MixedStream make_mixed_stream(const std::string& captures_dir);

}  // namespace orvex::bench
