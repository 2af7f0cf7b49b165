#pragma once

#include <cstdint>
#include <memory>

#include "stream/stream_quantum.h"
#include "ubx/solution_record.h"

namespace orvex {

// UBX class and id of the host's navigation solution.
constexpr std::uint8_t kSolutionClass = 0x02;
constexpr std::uint8_t kSolutionId = 0xE0;

// Decodes the solution frame held by quantum into record: the fixed part always, the
// extension (reference stations, auxiliary blocks, sensor entries up to the first angular-rate
// block) only when decode_extension is set. The extension counts are 0 and
// pos_reference_station and rate_block quiet NaN unless the frame supplies them.
//
// Every field is taken from its own offset in the payload; a field that does not lie wholly
// inside the payload reads as 0, so a short frame yields zeros, never misplaced bytes or the
// checksum. Class and id are not checked. Throws std::invalid_argument when quantum is null.
void decode_ubx_solution(SolutionRecord& record, std::shared_ptr<StreamQuantum> quantum,
                         bool decode_extension);

}  // namespace orvex
