#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace orvex::mcap {

// A growable run of bytes whose new room is left uninitialised, since the writer fills every
// byte it appends; clear() keeps the room, so a buffer reused per chunk stops allocating once it
// has reached its working size. Numbers go in as explicit little-endian bytes.
class ByteBuffer {
public:
    const std::uint8_t* data() const { return bytes_.get(); }
    std::uint8_t* data() { return bytes_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }

    void reserve(std::size_t capacity) {
        if (capacity > capacity_) {
            reallocate(capacity);
        }
    }

    // Appends `count` bytes and returns where they start; valid until the buffer grows again.
    std::uint8_t* append(std::size_t count) {
        if (count > capacity_ - size_) {
            reallocate(std::max(capacity_ * 2, size_ + count));
        }
        std::uint8_t* at = bytes_.get() + size_;
        size_ += count;
        return at;
    }

    void put_u8(std::uint8_t value) { *append(1) = value; }
    void put_u16(std::uint16_t value) { store_le(append(2), value, 2); }
    void put_u32(std::uint32_t value) { store_le(append(4), value, 4); }
    void put_u64(std::uint64_t value) { store_le(append(8), value, 8); }
    void put_bytes(const std::uint8_t* bytes, std::size_t count) {
        if (count > 0) {
            std::memcpy(append(count), bytes, count);
        }
    }
    void put_bytes(std::string_view bytes) {
        put_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }

    // Stores `width` little-endian bytes of `value` at `at`: on a little-endian machine one
    // store once inlined with a constant width, explicit bytes on any other.
    static void store_le(std::uint8_t* at, std::uint64_t value, int width) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(at, &value, static_cast<std::size_t>(width));
#else
        for (int i = 0; i < width; ++i) {
            at[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
#endif
    }

private:
    void reallocate(std::size_t capacity) {
        // new[] of a trivial type without () leaves the bytes uninitialised.
        std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[capacity]);
        if (size_ > 0) {
            std::memcpy(bigger.get(), bytes_.get(), size_);
        }
        bytes_ = std::move(bigger);
        capacity_ = capacity;
    }

    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace orvex::mcap
