#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stream/stream_quantum.h"
#include "ubx/solution_record.h"

// Builds UBX frames the way the fusion host sends them: the inverse of the solution decoder,
// shared by the tests and the simulated fusion host.
namespace orvex {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kFixedPayloadSize = 370;  // solution payload up to and with num_sats

struct Checksum {
    std::uint8_t ck_a = 0;
    std::uint8_t ck_b = 0;
};

// UBX 8-bit Fletcher checksum over the given bytes (a frame's class through its last payload
// byte).
Checksum fletcher(const std::uint8_t* data, std::size_t size);
Checksum fletcher(const Bytes& bytes);

// Complete frame: B5 62, class, id, little-endian length, payload, checksum. Throws
// std::length_error for a payload longer than 65535 bytes.
Bytes encode_ubx_frame(std::uint8_t cls, std::uint8_t id, const Bytes& payload);

// A quantum as the UBX sub-parser makes it from a frame: the bytes, and "cls", "id" and "len"
// taken from the frame's header (0 where the frame is too short to hold them).
std::shared_ptr<StreamQuantum> make_ubx_quantum(const Bytes& frame);

// Extension of the solution payload. Bytes the node skips are written as non-zero filler, a
// different value per kind of block, so that a decoder that loses its place reads filler in
// place of counts and values.

// Reference-station entry, 137 + 10 * item_count bytes.
struct StationEntry {
    std::uint8_t position_flag = 0;    // non-zero: the entry carries position
    std::array<double, 3> position{};  // latitude deg, longitude deg, height m
    std::uint8_t item_count = 0;       // k, 10-byte items at the end of the entry
};

// Sensor entry: name, content_mask, present flag, and when present the blocks that
// content_mask selects followed by the three item lists.
struct SensorEntry {
    std::uint8_t name_length = 0;
    std::uint32_t content_mask = 0;
    std::uint8_t present = 1;            // 0: the entry ends after this flag
    std::array<double, 6> rate_block{};  // sent as the bit 7 block
    std::uint8_t items_a = 0;            // items sized by bits 18-20
    std::uint8_t items_b = 0;            // items sized by bits 21-22
    std::uint8_t items_c = 0;            // items sized by bit 23
};

// Everything after num_sats except the satellite blocks, whose count is the record's
// num_sats. The counts sent are the sizes of the lists; at most 255 entries each.
struct SolutionExtension {
    std::vector<StationEntry> stations;
    std::uint8_t aux_block_count = 0;  // 71-byte blocks
    std::vector<SensorEntry> sensors;
};

// Payload of the solution message: the fixed part from r and, unless ext is null, the
// extension from ext. The extension members of r (counts, pos_reference_station, rate_block)
// are not used; ext decides them. Throws std::length_error for lists longer than 255.
Bytes encode_solution_payload(const SolutionRecord& r, const SolutionExtension* ext);

// The same payload in a frame of class 0x02, id 0xE0.
Bytes encode_solution_frame(const SolutionRecord& r, const SolutionExtension* ext = nullptr);

// A record whose every fixed-part field has a value no other field has, the 16-bit unsigned
// fields with their top bit set. Extension members keep their defaults.
SolutionRecord make_distinct_record();

// An extension with one reference station (position flag 1 at 48.1, 11.2, 530.25) and one
// sensor entry with the angular rate block (1.5, -2.25, 3.0): what the topics that need an
// extension (the reference station, the angular rate) publish from.
SolutionExtension make_sample_extension();

// One line per field that differs, "" when the records are equal. Doubles compare by value,
// with NaN equal to NaN.
std::string record_differences(const SolutionRecord& expected, const SolutionRecord& actual);

}  // namespace orvex
