/*
 * Compresses whole chunks with zstd or lz4 through a context made once in the constructor and
 * freed with the object. compress() reserves the compressor's worst-case bound in the reused
 * buffer, compresses straight into it, then trims the size to what was written; since clear() only
 * resets the size, the compressed bytes stay in place.
 */
#include "mcap/chunk_compressor.h"

#include <lz4frame.h>
#include <zstd.h>

#include <stdexcept>
#include <string>

namespace orvex::mcap {

// Keeps the library types out of the header; only the context of the chosen compression is
// created, and the other stays null.
struct ChunkCompressor::Contexts {
    ZSTD_CCtx* zstd = nullptr;
    LZ4F_cctx* lz4 = nullptr;

    Contexts() = default;
    Contexts(const Contexts&) = delete;
    Contexts& operator=(const Contexts&) = delete;
    Contexts(Contexts&&) = delete;
    Contexts& operator=(Contexts&&) = delete;
    ~Contexts() {
        ZSTD_freeCCtx(zstd);
        LZ4F_freeCompressionContext(lz4);
    }
};

namespace {

[[noreturn]] void throw_lz4_error(std::size_t code) {
    throw std::runtime_error(std::string("lz4 compression failed: ") + LZ4F_getErrorName(code));
}

[[noreturn]] void throw_zstd_error(std::size_t code) {
    throw std::runtime_error(std::string("zstd compression failed: ") + ZSTD_getErrorName(code));
}

}  // namespace

// The final return covers a value outside the enumerators.
std::string_view compression_name(Compression compression) {
    switch (compression) {
        case Compression::kNone:
            return "";
        case Compression::kZstd:
            return "zstd";
        case Compression::kLz4:
            return "lz4";
    }
    return "";
}

// If a step below throws, contexts_ is already built, so a context created before the failure is
// still freed.
ChunkCompressor::ChunkCompressor(Compression compression, std::optional<int> level)
    : compression_(compression), contexts_(std::make_unique<Contexts>()) {
    switch (compression_) {
        case Compression::kNone:
            level_ = 0;
            break;
        case Compression::kZstd: {
            level_ = level.value_or(ZSTD_CLEVEL_DEFAULT);
            contexts_->zstd = ZSTD_createCCtx();
            if (contexts_->zstd == nullptr) {
                throw std::bad_alloc();
            }
            // The level is set on the context once and applies to every later ZSTD_compress2 call.
            const std::size_t result =
                ZSTD_CCtx_setParameter(contexts_->zstd, ZSTD_c_compressionLevel, level_);
            if (ZSTD_isError(result) != 0U) {
                throw_zstd_error(result);
            }
            break;
        }
        case Compression::kLz4: {
            level_ = level.value_or(0);  // the fast compressor, not LZ4 HC
            const LZ4F_errorCode_t result =
                LZ4F_createCompressionContext(&contexts_->lz4, LZ4F_VERSION);
            if (LZ4F_isError(result) != 0U) {
                throw_lz4_error(result);
            }
            break;
        }
    }
}

ChunkCompressor::~ChunkCompressor() = default;

const ByteBuffer& ChunkCompressor::compress(const std::uint8_t* data, std::size_t size) {
    out_.clear();
    if (compression_ == Compression::kZstd) {
        // Reserving the bound first lets append take exactly that much instead of doubling; the
        // bound leaves room for incompressible input.
        const std::size_t bound = ZSTD_compressBound(size);
        out_.reserve(bound);
        const std::size_t written =
            ZSTD_compress2(contexts_->zstd, out_.append(bound), bound, data, size);
        if (ZSTD_isError(written) != 0U) {
            throw_zstd_error(written);
        }
        // Shrinks the size to the frame's length without touching the bytes.
        out_.clear();
        out_.append(written);
        return out_;
    }
    if (compression_ != Compression::kLz4) {
        throw std::logic_error("ChunkCompressor: nothing to compress with");
    }
    LZ4F_preferences_t preferences{};
    preferences.frameInfo.contentSize = size;  // lets readers size their output up front
    preferences.compressionLevel = level_;
    const std::size_t bound = LZ4F_compressFrameBound(size, &preferences);
    out_.reserve(bound);
    // at walks through the frame as its header, body and end are written, each call given only the
    // room left, so at - begin is the frame's length.
    std::uint8_t* begin = out_.append(bound);
    std::uint8_t* at = begin;
    std::uint8_t* const end = begin + bound;
    std::size_t result =
        LZ4F_compressBegin(contexts_->lz4, at, static_cast<std::size_t>(end - at), &preferences);
    if (LZ4F_isError(result) != 0U) {
        throw_lz4_error(result);
    }
    at += result;
    // A null options pointer takes lz4's defaults.
    result = LZ4F_compressUpdate(contexts_->lz4, at, static_cast<std::size_t>(end - at), data, size,
                                 nullptr);
    if (LZ4F_isError(result) != 0U) {
        throw_lz4_error(result);
    }
    at += result;
    result = LZ4F_compressEnd(contexts_->lz4, at, static_cast<std::size_t>(end - at), nullptr);
    if (LZ4F_isError(result) != 0U) {
        throw_lz4_error(result);
    }
    at += result;
    out_.clear();
    out_.append(static_cast<std::size_t>(at - begin));
    return out_;
}

}  // namespace orvex::mcap
