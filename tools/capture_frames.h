#pragma once

#include <string>
#include <vector>

#include "ubx/ubx_encoder.h"

// Complete UBX frames cut from recorded byte streams, to be sent between the host's own frames.
namespace orvex::sim {

// The whole file. Throws std::runtime_error when it cannot be read.
Bytes read_file(const std::string& path);

// Every UBX frame with a correct checksum, in stream order, each from its first sync byte
// through its second checksum byte. Bytes outside such frames (other protocols, frames with a
// wrong checksum or a wrong second sync byte) are left out: a candidate that does not verify
// is given up and the search goes on with the byte after its first sync byte.
std::vector<Bytes> cut_ubx_frames(const Bytes& stream);

}  // namespace orvex::sim
