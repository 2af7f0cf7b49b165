#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "mcap/byte_buffer.h"

namespace orvex::mcap {

// How the records of a chunk are compressed.
enum class Compression { kNone, kZstd, kLz4 };

// The name that a chunk's `compression` field gives to `compression`: "", "zstd" or "lz4".
std::string_view compression_name(Compression compression);

// Compresses whole chunks, one call per chunk, into a buffer it reuses: zstd as one frame with
// its content size, lz4 in the LZ4 frame format (not the bare block format). The compressor's
// context lives as long as this object, so steady-state chunks allocate nothing.
class ChunkCompressor {
public:
    // `level` is the compressor's own level; none means its default.
    explicit ChunkCompressor(Compression compression, std::optional<int> level = std::nullopt);
    ~ChunkCompressor();
    ChunkCompressor(const ChunkCompressor&) = delete;
    ChunkCompressor& operator=(const ChunkCompressor&) = delete;
    ChunkCompressor(ChunkCompressor&&) = delete;
    ChunkCompressor& operator=(ChunkCompressor&&) = delete;

    Compression compression() const { return compression_; }

    // Compresses `size` bytes; the result stays valid until the next call. Throws
    // std::runtime_error naming the compressor's error. Not for kNone.
    const ByteBuffer& compress(const std::uint8_t* data, std::size_t size);

private:
    struct Contexts;

    Compression compression_;
    int level_;
    std::unique_ptr<Contexts> contexts_;
    ByteBuffer out_;
};

}  // namespace orvex::mcap
