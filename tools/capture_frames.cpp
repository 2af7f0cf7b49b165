/*
 * Reads a capture file into memory and cuts it into UBX frames. cut_ubx_frames scans for the two
 * sync bytes and takes the little-endian payload length from header bytes 4 and 5. It keeps a
 * frame only if the frame fits in the stream and the Fletcher checksum over class, id, length and
 * payload matches the two trailing bytes. Otherwise it moves on one byte, so noise and damaged
 * frames are dropped.
 */
#include "tools/capture_frames.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace orvex::sim {

namespace {

constexpr std::uint8_t kSync1 = 0xB5;
constexpr std::uint8_t kSync2 = 0x62;
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kChecksumSize = 2;

}  // namespace

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + path);
    }
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // End of file is the normal stop; only badbit marks a failed read.
    if (in.bad()) {
        throw std::runtime_error("cannot read " + path);
    }
    return bytes;
}

std::vector<Bytes> cut_ubx_frames(const Bytes& stream) {
    std::vector<Bytes> frames;
    std::size_t at = 0;
    // At least 8 bytes (header and checksum) must remain; a frame cut off at the end of the stream
    // is dropped.
    while (at + kHeaderSize + kChecksumSize <= stream.size()) {
        if (stream[at] != kSync1 || stream[at + 1] != kSync2) {
            ++at;
            continue;
        }
        // For example, length bytes 0x72 0x01 give 114 + 256 = 370, so the frame is 378 bytes
        // long.
        const std::size_t payload_length = stream[at + 4] + 256u * stream[at + 5];
        const std::size_t frame_size = kHeaderSize + payload_length + kChecksumSize;
        if (at + frame_size <= stream.size()) {
            const Checksum sum =
                fletcher(stream.data() + at + 2, kHeaderSize - 2 + payload_length);
            if (sum.ck_a == stream[at + frame_size - 2] &&
                sum.ck_b == stream[at + frame_size - 1]) {
                const auto first = stream.begin() + static_cast<std::ptrdiff_t>(at);
                frames.emplace_back(first, first + static_cast<std::ptrdiff_t>(frame_size));
                at += frame_size;
                continue;
            }
        }
        // After a bad checksum or a length running past the end, the scan advances only one byte,
        // so a sync pair inside the rejected bytes is still tried.
        ++at;
    }
    return frames;
}

}  // namespace orvex::sim
