#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "convert/bag_parts.h"
#include "convert/input_stream.h"
#include "convert/offline_sink.h"
#include "solution/gnss_time.h"
#include "solution/receive_pipeline.h"
#include "ubx/solution_record.h"

namespace orvex {

// What a run counted of the solutions, for the progress line and the summary.
struct Tally {
    std::uint64_t written = 0;
    std::uint64_t refused = 0;
    std::uint64_t trailing_bytes = 0;  // at the end of the input, in no complete frame
    std::optional<UnixTime> first_utc;
    std::optional<UnixTime> last_utc;

    // Counts one solution, written (`published`) or refused, and notes its UTC time.
    void note(const SolutionRecord& record, bool published, int leap_seconds);
};

// One output file and the sink that writes it, for the summary.
struct WrittenOutput {
    const OfflineSink* sink;
    const BagParts* bags;
};

// Prints the summary of a completed run: bytes, frames and solutions counted, the first and
// last UTC time, the messages per topic, each file of each output with its size, and the table
// (`csv` its name, null for none) with its size.
void print_summary(std::ostream& out, const InputStream& input, const FrameCounts& frames,
                   const Tally& tally, const std::vector<WrittenOutput>& outputs,
                   const std::string* csv, std::uint64_t csv_size);

}  // namespace orvex
