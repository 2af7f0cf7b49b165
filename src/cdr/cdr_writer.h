#pragma once

// Plain CDR as ROS 2 puts it on the wire (XCDR version 1, little-endian, final types only).
//
// A payload is the 4-byte encapsulation header followed by the body:
//   00 01        encapsulation identifier CDR_LE
//   00 NN        options; NN is the number of zero bytes appended after the body so that the
//                body's size is a multiple of 4 (0 to 3)
// Every primitive is aligned to its own size (1, 2, 4 or 8), counted from the first byte after
// the header. A string is a uint32 length that counts the terminating NUL, the bytes, then the
// NUL; a sequence is a uint32 element count, then the elements; a fixed-size array is its
// elements alone.
//
// Why the padding and the option byte: this is what Cyclone DDS's own serializer writes
// (dds_ostream_add_to_serdata_default in ddsi_cdrstream.c, 0.10.x: pads to a multiple of 4 and
// stores the pad count in the two low bits of the options read big-endian, "in accordance with
// the XTypes spec" as its comment says). Every reader at hand accepts it:
// - Cyclone 0.10 (serdata_default_from_ser_common / _from_ser_iov_common in
//   ddsi_serdata_default.c, the path of dds_writecdr's serdata) validates the body less
//   (options & 2) bytes against the type; a final type may be followed by unread bytes, so
//   trailing padding never fails, while options claiming more padding than there is would cut
//   into the data (later versions mask with 3; the same holds). tests/cdr runs every payload
//   through the installed Cyclone's validation.
// - Fast CDR 2 (Cdr::read_encapsulation) drops the announced padding from the end; Fast CDR 1
//   (rmw_fastrtps on Humble) reads the options and ignores them.
// - rmw_cyclonedds (serdata.cpp) zero-pads its own payloads to 4 bytes but leaves the options at
//   00 00, and ignores them when reading (serdes.cpp); Foxglove's CdrReader ignores them.
// So the DDS end and the MCAP writer can use the same bytes, byte for byte what Cyclone writes
// for the same sample.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace orvex {

// The encapsulation identifier of plain little-endian CDR (CDR_LE).
inline constexpr std::uint8_t kCdrLeIdentifier[2] = {0x00, 0x01};
inline constexpr std::size_t kCdrHeaderSize = 4;

// Writes one payload at the end of a byte vector: the constructor appends the header, the
// write_* calls append the body, finish() pads it and completes the header. Bytes already in the
// vector stay untouched and do not affect alignment. Appending reuses the vector's capacity:
// a caller that clears and reuses one vector allocates nothing once it is large enough.
//
// The vector is grown ahead of the fields, a few hundred zero bytes at a time, so that a field
// costs a store instead of a resize: until finish() it may hold zeros after the payload, and
// finish() cuts it to the payload's end.
class CdrWriter {
public:
    explicit CdrWriter(std::vector<std::uint8_t>& out)
        : out_(out), start_(out.size()), end_(start_) {
        std::uint8_t* header = room(kCdrHeaderSize);
        header[0] = kCdrLeIdentifier[0];
        header[1] = kCdrLeIdentifier[1];
    }

    // CDR booleans are 0 or 1; any other value would be rejected by Cyclone's reader.
    void write_bool(bool value) { write_u8(value ? 1 : 0); }
    void write_u8(std::uint8_t value) { *room(1) = value; }
    void write_i8(std::int8_t value) { write_u8(static_cast<std::uint8_t>(value)); }
    void write_u16(std::uint16_t value) { store_le(aligned_room(2, 2), value); }
    void write_i16(std::int16_t value) { write_u16(static_cast<std::uint16_t>(value)); }
    void write_u32(std::uint32_t value) { store_le(aligned_room(4, 4), value); }
    void write_i32(std::int32_t value) { write_u32(static_cast<std::uint32_t>(value)); }
    void write_u64(std::uint64_t value) { store_le(aligned_room(8, 8), value); }
    void write_f32(float value) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        write_u32(bits);
    }
    void write_f64(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        write_u64(bits);
    }

    // The bytes are written as they are; a NUL inside would end the string for most readers.
    void write_string(std::string_view text) {
        if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
            throw std::length_error("CDR string longer than 2^32 - 2 bytes");
        }
        // Length, bytes and NUL in one piece of room.
        std::uint8_t* at = aligned_room(4, 4 + text.size() + 1);
        store_le(at, static_cast<std::uint32_t>(text.size() + 1));
        if (!text.empty()) {
            std::memcpy(at + 4, text.data(), text.size());
        }
        at[4 + text.size()] = 0;
    }

    // The element count that starts a sequence.
    void write_sequence_length(std::size_t count) {
        if (count > std::numeric_limits<std::uint32_t>::max()) {
            throw std::length_error("CDR sequence longer than 2^32 - 1 elements");
        }
        write_u32(static_cast<std::uint32_t>(count));
    }

    // A fixed-size array of octets (no count), copied as they are: octets need no alignment.
    void write_octets(const std::uint8_t* bytes, std::size_t count) {
        if (count > 0) {
            std::memcpy(room(count), bytes, count);
        }
    }

    // A fixed-size array of float64 (no count).
    template <std::size_t N>
    void write_f64_array(const double (&values)[N]) {
        write_f64_array(values, N);
    }
    void write_f64_array(const double* values, std::size_t count) {
        std::uint8_t* at = aligned_room(8, 8 * count);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &values[i], sizeof bits);
            store_le(at + 8 * i, bits);
        }
    }

    // `count` float64 values given as their little-endian bytes (as ROS 1 serialises them):
    // copied as they are, after the alignment.
    void write_f64_array_le(const std::uint8_t* bytes, std::size_t count) {
        std::uint8_t* at = aligned_room(8, 8 * count);
        if (count > 0) {
            std::memcpy(at, bytes, 8 * count);
        }
    }

    // Body bytes written so far.
    std::size_t body_size() const { return end_ - start_ - kCdrHeaderSize; }

    // Pads the body with zeros to a multiple of 4 bytes, records the count in the last option
    // byte and returns the size of the whole payload, header included. Call once, last.
    std::size_t finish() {
        const std::size_t padding = (4 - body_size() % 4) % 4;
        room(padding);  // zeros
        out_.resize(end_);
        out_[start_ + 3] = static_cast<std::uint8_t>(padding);
        return end_ - start_;
    }

private:
    // Zero bytes grown ahead of the payload's end.
    static constexpr std::size_t kGrowAhead = 64;

    // Takes `size` zero bytes at the payload's end and returns where they start (valid until
    // the vector grows again).
    std::uint8_t* room(std::size_t size) {
        const std::size_t at = end_;
        end_ += size;
        if (end_ > out_.size()) {
            out_.resize(end_ + kGrowAhead);  // zeros
        }
        return out_.data() + at;
    }

    // Skips the zeros that align the body to `alignment`, then takes `size` bytes of room for
    // the caller to fill.
    std::uint8_t* aligned_room(std::size_t alignment, std::size_t size) {
        const std::size_t padding = (alignment - body_size() % alignment) % alignment;
        return room(padding + size) + padding;
    }

    // The little-endian bytes of `value` at `at`: one store on a little-endian machine,
    // explicit bytes on any other.
    template <typename Unsigned>
    static void store_le(std::uint8_t* at, Unsigned value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(at, &value, sizeof value);
#else
        for (std::size_t i = 0; i < sizeof(Unsigned); ++i) {
            at[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
#endif
    }

    std::vector<std::uint8_t>& out_;
    std::size_t start_;  // index of the header's first byte in out_
    std::size_t end_;    // index after the payload's last byte in out_
};

}  // namespace orvex
