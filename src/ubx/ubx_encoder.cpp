/*
 * Writes UBX frames and the solution payload that decode_ubx_solution reads, and provides helpers
 * that check a decode against a known record. encode_solution_payload writes the fixed part
 * through Writer. Only when an extension is given does it add the satellite filler, reference
 * stations, auxiliary blocks and sensor entries. encode_solution_frame wraps that payload in
 * encode_ubx_frame's header and checksum. Bytes the decoder skips are written as filler, and
 * record_differences lists every field in which two records differ.
 */
#include "ubx/ubx_encoder.h"

#include <cmath>
#include <cstring>
#include <iomanip>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace orvex {

namespace {

constexpr std::uint8_t kSync1 = 0xB5;
constexpr std::uint8_t kSync2 = 0x62;
// The length field is 16 bits wide.
constexpr std::size_t kMaxPayload = 65535;
constexpr std::size_t kMaxCount = 255;

// Wire sizes of the extension.
constexpr std::size_t kSatBlockSize = 18;
constexpr std::size_t kStationLeadFiller = 11;  // bytes 1-11, after the uninterpreted byte 0
constexpr std::size_t kStationBodySize = 123;   // bytes 13-135
// The position starts 10 bytes into the body, so its three doubles take body bytes 10-33 and 123 -
// 10 - 24 = 89 filler bytes follow.
constexpr std::size_t kStationPositionOffset = 10;
constexpr std::size_t kStationItemSize = 10;
constexpr std::size_t kAuxBlockSize = 71;
constexpr std::size_t kRateBit = 7;
// Indexed by content_mask bit, these are the same sizes read_sensor_entry skips; entry 7 is 48
// bytes, the six doubles of the rate block.
constexpr std::array<std::size_t, 18> kBlockSize = {48, 16, 50, 48, 48, 48, 48, 48, 48,
                                                    16, 16, 8,  8,  8,  8,  8,  8,  8};
// An item is 3 bytes plus 16 for each set field bit of its group; with bits 18 and 20 set, an item
// of the first list is 35 bytes.
constexpr std::size_t kItemBaseSize = 3;
constexpr std::size_t kItemFieldSize = 16;

// Filler of the skipped bytes, one value per kind.
constexpr std::uint8_t kSatFiller = 0x5A;
constexpr std::uint8_t kStationFiller = 0xC3;
constexpr std::uint8_t kAuxFiller = 0x71;
constexpr std::uint8_t kNameFiller = 0x4E;
constexpr std::uint8_t kBlockFiller = 0xA0;  // plus the block's bit number
constexpr std::uint8_t kItemFiller = 0xE1;

// Appends little-endian fields, whatever the host's byte order.
class Writer {
public:
    explicit Writer(Bytes& out) : out_(out) {}

    void u8(std::uint8_t value) { out_.push_back(value); }
    void u16(std::uint16_t value) { little_endian(value, 2); }
    void i16(std::int16_t value) { little_endian(static_cast<std::uint16_t>(value), 2); }
    void u32(std::uint32_t value) { little_endian(value, 4); }
    void f64(double value) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        little_endian(bits, 8);
    }
    template <std::size_t N>
    void f64(const std::array<double, N>& values) {
        for (const double value : values) {
            f64(value);
        }
    }
    void fill(std::size_t count, std::uint8_t filler) { out_.insert(out_.end(), count, filler); }

private:
    // Shifting out one byte at a time gives little-endian order whatever the host's byte order;
    // 0x1234 with size 2 appends 34 then 12.
    void little_endian(std::uint64_t value, std::size_t size) {
        for (std::size_t k = 0; k < size; ++k) {
            out_.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
        }
    }

    Bytes& out_;
};

// Throws std::length_error above 255, since the count must fit the single byte written for it.
std::uint8_t count_of(std::size_t size, const char* what) {
    if (size > kMaxCount) {
        throw std::length_error(std::string("more than 255 ") + what);
    }
    return static_cast<std::uint8_t>(size);
}

// Writes one entry in the order read_station_entry reads it, so each field lands at the offset the
// decoder expects.
void write_station(Writer& out, const StationEntry& station) {
    out.u8(kStationFiller);  // byte 0, not interpreted by the node
    out.fill(kStationLeadFiller, kStationFiller);
    out.u8(station.position_flag);
    if (station.position_flag != 0) {
        out.fill(kStationPositionOffset, kStationFiller);
        out.f64(station.position);
        out.fill(kStationBodySize - kStationPositionOffset - 3 * sizeof(double), kStationFiller);
    } else {
        out.fill(kStationBodySize, kStationFiller);
    }
    out.u8(station.item_count);
    out.fill(station.item_count * kStationItemSize, kStationFiller);
}

void write_items(Writer& out, std::uint8_t items, std::uint32_t content_mask,
                 std::initializer_list<unsigned> field_bits) {
    std::size_t item_size = kItemBaseSize;
    for (const unsigned bit : field_bits) {
        if ((content_mask & (1u << bit)) != 0) {
            item_size += kItemFieldSize;
        }
    }
    out.u8(items);
    out.fill(items * item_size, kItemFiller);
}

// Writes one sensor entry in the order read_sensor_entry reads it: name, mask, presence flag, the
// selected blocks in bit order, then three item lists.
void write_sensor(Writer& out, const SensorEntry& sensor) {
    out.u8(sensor.name_length);
    out.fill(sensor.name_length, kNameFiller);
    out.u32(sensor.content_mask);
    out.u8(sensor.present);
    // An absent entry ends right after its flag; the decoder reads nothing more of it either.
    if (sensor.present == 0) {
        return;
    }
    for (std::size_t bit = 0; bit < kBlockSize.size(); ++bit) {
        if ((sensor.content_mask & (1u << bit)) == 0) {
            continue;
        }
        // This is the only block written with real values; the decoder stops once it has read it,
        // so later blocks and item lists are written but not read.
        if (bit == kRateBit) {
            out.f64(sensor.rate_block);
        } else {
            out.fill(kBlockSize[bit], static_cast<std::uint8_t>(kBlockFiller + bit));
        }
    }
    // These bit groups match the decoder's masks 0x7 << 18, 0x3 << 21 and 0x1 << 23.
    write_items(out, sensor.items_a, sensor.content_mask, {18, 19, 20});
    write_items(out, sensor.items_b, sensor.content_mask, {21, 22});
    write_items(out, sensor.items_c, sensor.content_mask, {23});
}

// The members that hold doubles of the fixed part, in wire order after the header.
template <typename Record>
auto vectors_in_wire_order(Record& r) {
    // A template, so the same list serves the const record being encoded and the record
    // make_distinct_record fills; ten vectors, 240 bytes on the wire.
    return std::array{&r.pos_llh,   &r.pos_xyz,         &r.pos, &r.pos_stddev,
                      &r.vel,       &r.vel_stddev,      &r.acc, &r.reserved_vec,
                      &r.att_euler, &r.att_euler_stddev};
}

// Collects the differences of two records field by field.
class Differences {
public:
    Differences() { text_ << std::setprecision(17); }

    template <typename T>
    void field(const char* name, T expected, T actual) {
        if (!same(expected, actual)) {
            // Unary plus promotes uint8_t to int so ids print as numbers, not characters.
            text_ << name << ": expected " << +expected << ", actual " << +actual << '\n';
        }
    }
    template <std::size_t N>
    void field(const char* name, const std::array<double, N>& expected,
               const std::array<double, N>& actual) {
        for (std::size_t k = 0; k < N; ++k) {
            if (!same(expected[k], actual[k])) {
                text_ << name << '[' << k << "]: expected " << expected[k] << ", actual "
                      << actual[k] << '\n';
            }
        }
    }

    std::string str() const { return text_.str(); }

private:
    // NaN counts as equal to NaN, since pos_reference_station and rate_block default to NaN and
    // would otherwise always differ.
    static bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
    template <typename T>
    static bool same(T a, T b) {
        return a == b;
    }

    std::ostringstream text_;
};

}  // namespace

// The UBX 8-bit Fletcher sum, the same steps as UbxSubParser::checksum_step; over bytes 01 02 it
// gives ck_a 3 and ck_b 4.
Checksum fletcher(const std::uint8_t* data, std::size_t size) {
    Checksum sum;
    for (std::size_t k = 0; k < size; ++k) {
        sum.ck_a = static_cast<std::uint8_t>(sum.ck_a + data[k]);
        sum.ck_b = static_cast<std::uint8_t>(sum.ck_b + sum.ck_a);
    }
    return sum;
}

Checksum fletcher(const Bytes& bytes) { return fletcher(bytes.data(), bytes.size()); }

Bytes encode_ubx_frame(std::uint8_t cls, std::uint8_t id, const Bytes& payload) {
    if (payload.size() > kMaxPayload) {
        throw std::length_error("UBX payload longer than 65535 bytes");
    }
    Bytes frame;
    frame.reserve(payload.size() + 8);
    Writer out(frame);
    out.u8(kSync1);
    out.u8(kSync2);
    out.u8(cls);
    out.u8(id);
    out.u16(static_cast<std::uint16_t>(payload.size()));
    // Writer holds a reference to frame, so bytes appended through out after this insert land
    // after the payload.
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The checksum covers class, id, length and payload, skipping the two sync bytes.
    const Checksum sum = fletcher(frame.data() + 2, frame.size() - 2);
    out.u8(sum.ck_a);
    out.u8(sum.ck_b);
    return frame;
}

std::shared_ptr<StreamQuantum> make_ubx_quantum(const Bytes& frame) {
    // These are the same keys UbxSubParser::create_quantum sets; a frame shorter than six bytes
    // keeps them at 0.
    std::map<std::string, std::uint64_t> meta{{"cls", 0}, {"id", 0}, {"len", 0}};
    if (frame.size() >= 6) {
        meta["cls"] = frame[2];
        meta["id"] = frame[3];
        meta["len"] = frame[4] + 256u * frame[5];
    }
    return std::make_shared<StreamQuantum>(meta, std::make_unique<Bytes>(frame));
}

Bytes encode_solution_payload(const SolutionRecord& r, const SolutionExtension* ext) {
    Bytes payload;
    // The fixed part is 370 bytes: 25 header bytes, ten vectors of 24, accuracy, twelve reserved
    // doubles and num_sats.
    payload.reserve(kFixedPayloadSize);
    Writer out(payload);
    out.u8(r.id);
    out.u16(r.status_word);
    out.u16(r.week);
    out.f64(r.tow);
    out.i16(r.reserved_a);
    out.f64(r.reserved_b);
    out.i16(r.reserved_c);
    for (const auto* vector : vectors_in_wire_order(r)) {
        out.f64(*vector);
    }
    out.f64(r.accuracy);
    out.f64(r.reserved_tail);
    out.u8(r.num_sats);
    if (ext == nullptr) {
        return payload;
    }

    // Satellite blocks are not modelled: 18 filler bytes each, 414 for the 23 of
    // make_distinct_record.
    out.fill(r.num_sats * kSatBlockSize, kSatFiller);
    out.u8(count_of(ext->stations.size(), "reference stations"));
    for (const StationEntry& station : ext->stations) {
        write_station(out, station);
    }
    out.u8(ext->aux_block_count);
    out.fill(ext->aux_block_count * kAuxBlockSize, kAuxFiller);
    out.u8(count_of(ext->sensors.size(), "sensor entries"));
    for (const SensorEntry& sensor : ext->sensors) {
        write_sensor(out, sensor);
    }
    return payload;
}

Bytes encode_solution_frame(const SolutionRecord& r, const SolutionExtension* ext) {
    // Class and id match kSolutionClass and kSolutionId in solution_decoder.h; a payload over
    // 65535 bytes makes encode_ubx_frame throw.
    return encode_ubx_frame(0x02, 0xE0, encode_solution_payload(r, ext));
}

// One reference station carrying a position, and one sensor whose mask selects only the rate block
// and no item field bits.
SolutionExtension make_sample_extension() {
    SolutionExtension ext;
    StationEntry station;
    station.position_flag = 1;
    station.position = {48.1, 11.2, 530.25};
    ext.stations.push_back(station);
    SensorEntry sensor;
    sensor.content_mask = 1U << 7;
    sensor.rate_block = {1.5, -2.25, 3.0, 0.0, 0.0, 0.0};
    ext.sensors.push_back(sensor);
    return ext;
}

// Every field gets a value unlike its neighbours, so a field read from the wrong offset or swapped
// with another shows up in record_differences.
SolutionRecord make_distinct_record() {
    SolutionRecord r;
    r.id = 0xA7;
    r.status_word = 0xB6C5;
    r.week = 0x8D21;
    r.tow = 345678.125;
    r.reserved_a = -23456;
    r.reserved_b = 98765.4375;
    r.reserved_c = 0x1F2E;
    int k = 0;
    // Alternating signs and a fraction that needs every byte of the double.
    auto next = [&k] {
        ++k;
        // k = 1 gives 10.333... and k = 2 gives -20.333...; the 30 vector values take k 1-30,
        // accuracy takes k 31 (310.333...), and reserved_tail takes k 32-43.
        return (k % 2 == 1 ? 1.0 : -1.0) * (10.0 * k + 1.0 / 3.0);
    };
    for (auto* vector : vectors_in_wire_order(r)) {
        for (double& value : *vector) {
            value = next();
        }
    }
    r.accuracy = next();
    for (double& value : r.reserved_tail) {
        value = next();
    }
    r.num_sats = 23;
    return r;
}

// Returns an empty string when the records agree, otherwise one line per differing field or array
// element.
std::string record_differences(const SolutionRecord& expected, const SolutionRecord& actual) {
    Differences d;
    d.field("id", expected.id, actual.id);
    d.field("status_word", expected.status_word, actual.status_word);
    d.field("week", expected.week, actual.week);
    d.field("tow", expected.tow, actual.tow);
    d.field("reserved_a", expected.reserved_a, actual.reserved_a);
    d.field("reserved_b", expected.reserved_b, actual.reserved_b);
    d.field("reserved_c", expected.reserved_c, actual.reserved_c);
    d.field("pos_llh", expected.pos_llh, actual.pos_llh);
    d.field("pos_xyz", expected.pos_xyz, actual.pos_xyz);
    d.field("pos", expected.pos, actual.pos);
    d.field("pos_stddev", expected.pos_stddev, actual.pos_stddev);
    d.field("vel", expected.vel, actual.vel);
    d.field("vel_stddev", expected.vel_stddev, actual.vel_stddev);
    d.field("acc", expected.acc, actual.acc);
    d.field("reserved_vec", expected.reserved_vec, actual.reserved_vec);
    d.field("att_euler", expected.att_euler, actual.att_euler);
    d.field("att_euler_stddev", expected.att_euler_stddev, actual.att_euler_stddev);
    d.field("accuracy", expected.accuracy, actual.accuracy);
    d.field("reserved_tail", expected.reserved_tail, actual.reserved_tail);
    d.field("num_sats", expected.num_sats, actual.num_sats);
    d.field("ref_station_count", expected.ref_station_count, actual.ref_station_count);
    d.field("aux_block_count", expected.aux_block_count, actual.aux_block_count);
    d.field("sensor_entry_count", expected.sensor_entry_count, actual.sensor_entry_count);
    d.field("pos_reference_station", expected.pos_reference_station, actual.pos_reference_station);
    d.field("rate_block", expected.rate_block, actual.rate_block);
    return d.str();
}

}  // namespace orvex
