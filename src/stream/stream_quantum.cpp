#include "stream/stream_quantum.h"

#include <algorithm>
#include <cstring>

namespace orvex {
namespace {

// A new buffer has room for a typical frame.
constexpr std::size_t kInitialReserve = 1024;
// Kept per thread: enough for the frames a listener typically holds at once; larger buffers
// (rare, long frames) are freed rather than kept.
constexpr std::size_t kKeptBuffers = 4;
constexpr std::size_t kLargestKept = 16384;

struct KeptBuffers {
    std::array<std::unique_ptr<StreamQuantum::Bytes>, kKeptBuffers> buffers;
    std::size_t count = 0;
};

KeptBuffers& kept_buffers() {
    thread_local KeptBuffers kept;
    return kept;
}

}  // namespace

std::unique_ptr<StreamQuantum::Bytes> take_frame_buffer() {
    KeptBuffers& kept = kept_buffers();
    if (kept.count > 0) {
        return std::move(kept.buffers[--kept.count]);
    }
    auto buffer = std::make_unique<StreamQuantum::Bytes>();
    buffer->reserve(kInitialReserve);
    return buffer;
}

void recycle_frame_buffer(std::unique_ptr<StreamQuantum::Bytes> buffer) noexcept {
    KeptBuffers& kept = kept_buffers();
    if (buffer && buffer->capacity() <= kLargestKept && kept.count < kKeptBuffers) {
        buffer->clear();
        kept.buffers[kept.count++] = std::move(buffer);
    }
}

StreamQuantum::~StreamQuantum() { recycle_frame_buffer(std::move(bytes)); }

StreamQuantum::StreamQuantum(const MetaMap& meta, std::unique_ptr<Bytes> frame)
    : bytes(std::move(frame)), length(bytes ? bytes->size() : 0) {
    for (const auto& [name, value] : meta) {
        if (name.size() <= kInlineNameSize && name.find('\0') == std::string::npos) {
            add(name.c_str(), name.size(), value);
        } else {
            overflow_.emplace(name, value);
        }
    }
}

StreamQuantum::StreamQuantum(std::initializer_list<NamedValue> meta, std::unique_ptr<Bytes> frame)
    : bytes(std::move(frame)), length(bytes ? bytes->size() : 0) {
    for (const auto& [name, value] : meta) {
        add(name.data(), name.size(), value);
    }
}

std::uint64_t& StreamQuantum::int_meta(const char* key) {
    for (std::size_t i = 0; i < inline_count_; ++i) {
        Named& named = inline_[i];
        // Equal when the first `size` characters match and the key ends right there.
        std::size_t k = 0;
        while (k < named.size && key[k] == named.name[k]) {
            ++k;
        }
        if (k == named.size && key[k] == '\0') {
            return named.value;
        }
    }
    return add(key, std::strlen(key), 0);
}

std::uint64_t& StreamQuantum::add(const char* key, std::size_t key_size, std::uint64_t value) {
    if (inline_count_ < kInlineNames && key_size <= kInlineNameSize &&
        std::find(key, key + key_size, '\0') == key + key_size) {
        Named& slot = inline_[inline_count_++];
        std::memcpy(slot.name.data(), key, key_size);
        slot.size = static_cast<std::uint8_t>(key_size);
        slot.value = value;
        return slot.value;
    }
    // A name not held inline: an existing entry of overflow_ or a new one.
    return overflow_.emplace(std::string(key, key_size), value).first->second;
}

}  // namespace orvex
