#include "ubx/solution_decoder.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "stream/quantum_reader.h"

namespace orvex {

namespace {

constexpr std::size_t kHeaderSize = 6;    // sync bytes, class, id, payload length
constexpr std::size_t kChecksumSize = 2;  // CK_A, CK_B

constexpr std::size_t kSatBlockSize = 18;
constexpr std::size_t kAuxBlockSize = 71;

// Reference-station entry: byte 0 and bytes 1-11 before the position flag at byte 12, then a
// 123-byte body (position at body bytes 10-33 when flagged), then k at byte 136 and k 10-byte
// items.
constexpr std::size_t kStationLeadSize = 12;
constexpr std::size_t kStationBodySize = 123;
constexpr std::size_t kStationPositionOffset = 10;
constexpr std::size_t kStationPositionSize = 3 * sizeof(double);
constexpr std::size_t kStationItemSize = 10;

// Sensor entry: the optional blocks selected by content_mask bits 0-17, in bit order. Bit 7 is
// the angular-rate block, six doubles.
constexpr unsigned kRateBit = 7;
constexpr std::array<std::size_t, 18> kBlockSize = {48, 16, 50, 48, 48, 48, 48, 48, 48,
                                                    16, 16, 8,  8,  8,  8,  8,  8,  8};
// Then three item lists; each item is 3 bytes plus 16 for every set mask bit of its group.
constexpr std::size_t kItemBaseSize = 3;
constexpr std::size_t kItemFieldSize = 16;
constexpr std::array<std::uint32_t, 3> kItemFieldBits = {0x7u << 18, 0x3u << 21, 0x1u << 23};

// Reads the payload field by field at fixed offsets. Unlike a bare QuantumReader, a field that
// does not lie wholly inside the payload (the checksum bytes excluded) reads as 0 and is still
// stepped over, so later fields never pick up bytes from the wrong offset.
class PayloadReader {
public:
    explicit PayloadReader(std::shared_ptr<StreamQuantum> quantum) : reader_(std::move(quantum)) {
        const StreamQuantum::Bytes* bytes = reader_.quantum->bytes.get();
        const std::size_t size = bytes != nullptr ? bytes->size() : 0;
        end_ = size >= kHeaderSize + kChecksumSize ? size - kChecksumSize : 0;
        reader_.skip(kHeaderSize);
    }

    void skip(std::size_t n) { reader_.skip(n); }

    std::uint8_t u8() { return field<std::uint8_t>(); }
    std::int16_t i16() { return field<std::int16_t>(); }
    // Unsigned fields come through the signed reads of the same width, bit pattern kept.
    std::uint16_t u16() { return static_cast<std::uint16_t>(field<std::int16_t>()); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(field<std::int32_t>()); }
    double f64() { return field<double>(); }

    template <std::size_t N>
    void read(std::array<double, N>& values) {
        for (double& value : values) {
            value = f64();
        }
    }

private:
    template <typename T>
    T field() {
        T value{};
        if (reader_.cursor <= end_ && sizeof(T) <= end_ - reader_.cursor) {
            reader_.read(value);
        } else {
            reader_.skip(sizeof(T));
        }
        return value;
    }

    QuantumReader reader_;
    std::size_t end_ = 0;
};

void read_station_entry(PayloadReader& in, SolutionRecord& record) {
    in.skip(kStationLeadSize);
    const std::uint8_t position_present = in.u8();
    if (position_present != 0) {
        in.skip(kStationPositionOffset);
        in.read(record.pos_reference_station);
        in.skip(kStationBodySize - kStationPositionOffset - kStationPositionSize);
    } else {
        in.skip(kStationBodySize);
    }
    const std::uint8_t items = in.u8();
    in.skip(items * kStationItemSize);
}

// Returns true when the entry held the angular-rate block, which ends the decoding.
bool read_sensor_entry(PayloadReader& in, SolutionRecord& record) {
    in.skip(in.u8());  // name
    const std::uint32_t content_mask = in.u32();
    if (in.u8() == 0) {
        return false;
    }
    for (unsigned bit = 0; bit < kBlockSize.size(); ++bit) {
        if ((content_mask & (1u << bit)) == 0) {
            continue;
        }
        if (bit == kRateBit) {
            in.read(record.rate_block);
            return true;
        }
        in.skip(kBlockSize[bit]);
    }
    for (const std::uint32_t field_bits : kItemFieldBits) {
        const std::size_t fields = std::bitset<32>(content_mask & field_bits).count();
        const std::uint8_t items = in.u8();
        in.skip(items * (kItemBaseSize + fields * kItemFieldSize));
    }
    return false;
}

}  // namespace

void decode_ubx_solution(SolutionRecord& record, std::shared_ptr<StreamQuantum> quantum,
                         bool decode_extension) {
    if (!quantum) {
        throw std::invalid_argument("quantum must not be nullptr");
    }
    PayloadReader in(std::move(quantum));

    record.id = in.u8();
    record.status_word = in.u16();
    record.week = in.u16();
    record.tow = in.f64();
    record.reserved_a = in.i16();
    record.reserved_b = in.f64();
    record.reserved_c = in.i16();
    in.read(record.pos_llh);
    in.read(record.pos_xyz);
    in.read(record.pos);
    in.read(record.pos_stddev);
    in.read(record.vel);
    in.read(record.vel_stddev);
    in.read(record.acc);
    in.read(record.reserved_vec);
    in.read(record.att_euler);
    in.read(record.att_euler_stddev);
    record.accuracy = in.f64();
    in.read(record.reserved_tail);
    record.num_sats = in.u8();

    record.ref_station_count = 0;
    record.aux_block_count = 0;
    record.sensor_entry_count = 0;
    record.pos_reference_station.fill(SolutionRecord::kNaN);
    record.rate_block.fill(SolutionRecord::kNaN);
    if (!decode_extension) {
        return;
    }

    in.skip(record.num_sats * kSatBlockSize);
    record.ref_station_count = in.u8();
    for (unsigned i = 0; i < record.ref_station_count; ++i) {
        read_station_entry(in, record);
    }
    record.aux_block_count = in.u8();
    in.skip(record.aux_block_count * kAuxBlockSize);
    record.sensor_entry_count = in.u8();
    for (unsigned i = 0; i < record.sensor_entry_count; ++i) {
        if (read_sensor_entry(in, record)) {
            return;
        }
    }
}

}  // namespace orvex
