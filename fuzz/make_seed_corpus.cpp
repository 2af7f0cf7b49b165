// Writes the seed corpus of the receive-path fuzz target: solution frames with every shape of
// the extension, the edge cases of the decoder, short frames and streams that mix frames with
// noise and broken frames. Each seed is a byte stream as the host would send it.
//
// Usage: orvex_fuzz_seeds <directory>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ubx/ubx_encoder.h"

namespace {

using orvex::SolutionRecord;
using orvex::Bytes;
using orvex::encode_solution_frame;
using orvex::encode_ubx_frame;
using orvex::SensorEntry;
using orvex::SolutionExtension;
using orvex::StationEntry;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Bit of the sensor content mask that the seed names below treat as the rate block; 0x00FFFF7F is
// every bit of the low 24 except this one, and 0x00FFFFFF is all of them.
constexpr std::uint32_t kRateBit = 1u << 7;

// The name becomes the file name in the output directory, so a later seed with the same name would
// replace the earlier file.
struct Seed {
    std::string name;
    Bytes bytes;
};

// Appends the parts in the order given; an empty list gives an empty stream.
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Only tow and num_sats are set here; every other field keeps what make_distinct_record gave it.
SolutionRecord record_with_tow(double tow, std::uint8_t num_sats = 0) {
    SolutionRecord r = orvex::make_distinct_record();
    r.tow = tow;
    r.num_sats = num_sats;
    return r;
}

// Every station shares one position; seeds differ only in the flag and the item count.
StationEntry station(std::uint8_t flag, std::uint8_t items) {
    StationEntry s;
    s.position_flag = flag;
    s.position = {48.1, 11.5, 520.25};
    s.item_count = items;
    return s;
}

// Name length, rate block and the three item counts are the same for each sensor, so the mask and
// the present flag are what pick the decoder's path.
SensorEntry sensor(std::uint32_t mask, std::uint8_t present = 1) {
    SensorEntry e;
    e.name_length = 5;
    e.content_mask = mask;
    e.present = present;
    e.rate_block = {1.5, -2.5, 3.5, 4.5, 5.5, 6.5};
    e.items_a = 2;
    e.items_b = 1;
    e.items_c = 3;
    return e;
}

// The extension shapes the decoder walks differently.
std::vector<Seed> extension_shapes() {
    // Each shape is encoded below with tow 1000.5 and 3 satellites, and its file name gets the
    // prefix ext_.
    std::vector<std::pair<std::string, SolutionExtension>> shapes;
    shapes.emplace_back("empty", SolutionExtension{});

    SolutionExtension drive_like;
    drive_like.stations = {station(1, 0)};
    drive_like.aux_block_count = 1;
    drive_like.sensors = {sensor(kRateBit)};
    shapes.emplace_back("station_aux_rate", drive_like);

    SolutionExtension unflagged;
    // A station with flag 0 and items 3 comes first, then flagged stations with and without items.
    unflagged.stations = {station(0, 3), station(1, 2), station(1, 0)};
    shapes.emplace_back("stations_flag_0_and_items", unflagged);

    SolutionExtension absent_rate;
    // The first sensor carries the rate bit but is marked not present; the second has the rate bit
    // plus bits 0 and 1.
    absent_rate.sensors = {sensor(kRateBit, 0), sensor(kRateBit | 0x3u)};
    shapes.emplace_back("sensor_not_present_then_rate", absent_rate);

    SolutionExtension no_rate;
    no_rate.sensors = {sensor(0x00FFFF7Fu), sensor(0x00FF0000u)};
    shapes.emplace_back("sensors_every_block_but_rate", no_rate);

    SolutionExtension two_rates;
    two_rates.sensors = {sensor(0x00FFFFFFu), sensor(kRateBit)};
    shapes.emplace_back("two_rate_blocks", two_rates);

    SolutionExtension long_name;
    long_name.aux_block_count = 3;
    long_name.sensors = {sensor(kRateBit)};
    // Overrides the length 5 from sensor() with 255, the largest value a uint8 holds.
    long_name.sensors[0].name_length = 255;
    shapes.emplace_back("long_sensor_name", long_name);

    std::vector<Seed> seeds;
    // One slot beyond the shapes for the 255-satellite seed pushed after the loop.
    seeds.reserve(shapes.size() + 1);
    for (const auto& [name, ext] : shapes) {
        seeds.push_back({"ext_" + name, encode_solution_frame(record_with_tow(1000.5, 3), &ext)});
    }
    SolutionExtension many_sats;
    many_sats.sensors = {sensor(kRateBit)};
    seeds.push_back(
        {"ext_255_satellites", encode_solution_frame(record_with_tow(1001.0, 255), &many_sats)});
    return seeds;
}

// Values and lengths at the edges of what the decoder and the message building accept.
std::vector<Seed> decoder_edges() {
    std::vector<Seed> seeds;
    seeds.push_back({"fixed_part_only", encode_solution_frame(record_with_tow(2000.25))});
    // The large values straddle 2^32 - 1, the largest uint32, one exactly on it, one just under it
    // and one just past it.
    for (const auto& [name, tow] :
         std::vector<std::pair<std::string, double>>{{"tow_zero", 0.0},
                                                     {"tow_negative", -1.0},
                                                     {"tow_nan", kNaN},
                                                     {"tow_infinite", kInf},
                                                     {"tow_max", 4294967295.0},
                                                     {"tow_above_max", 4294967296.0},
                                                     {"tow_just_below_max", 4294967294.9999995}}) {
        seeds.push_back({"edge_" + name, encode_solution_frame(record_with_tow(tow))});
    }
    SolutionRecord non_finite = record_with_tow(3000.0);
    non_finite.pos = {kNaN, 1.0, 2.0};
    non_finite.att_euler = {kInf, 0.0, -kInf};
    non_finite.pos_stddev = {kNaN, kNaN, kNaN};
    non_finite.vel = {1e308, -1e308, kNaN};
    seeds.push_back({"edge_non_finite_values", encode_solution_frame(non_finite)});
    SolutionRecord all_bits = record_with_tow(3001.0);
    all_bits.status_word = 0xFFFF;
    all_bits.week = 0xFFFF;
    seeds.push_back({"edge_status_all_bits", encode_solution_frame(all_bits)});

    // Payloads shorter than the fields read, and counts that claim more than the frame holds.
    const Bytes full = orvex::encode_solution_payload(record_with_tow(4000.0, 2), nullptr);
    // Each seed frames the first length bytes of a payload with no extension, so fields are cut at
    // several depths, down to an empty payload.
    for (const std::ptrdiff_t length : {0, 1, 4, 12, 100, 369}) {
        seeds.push_back({"short_payload_" + std::to_string(length),
                         encode_ubx_frame(0x02, 0xE0, Bytes(full.begin(), full.begin() + length))});
    }
    Bytes claims_more = full;
    // Two 0xFF bytes follow the complete fixed part, inside a frame whose checksum is still valid.
    claims_more.insert(claims_more.end(), {0xFF, 0xFF});  // satellites cut short
    seeds.push_back({"extension_counts_beyond_frame", encode_ubx_frame(0x02, 0xE0, claims_more)});
    SolutionExtension cut;
    // Nine station items and a sensor with every content bit give a long extension, so cutting 40
    // bytes leaves it partway through the sensor entry.
    cut.stations = {station(1, 9)};
    cut.sensors = {sensor(0x00FFFFFFu)};
    Bytes truncated = orvex::encode_solution_payload(record_with_tow(4001.0, 1), &cut);
    truncated.resize(truncated.size() - 40);
    seeds.push_back({"extension_cut_mid_sensor", encode_ubx_frame(0x02, 0xE0, truncated)});
    return seeds;
}

std::vector<Seed> short_frames_and_streams() {
    const Bytes solution = encode_solution_frame(record_with_tow(5000.0));
    Bytes corrupted = solution;
    // The last byte of the frame is its second checksum byte, so this copy fails verification
    // while its sync pair and header stay intact.
    corrupted.back() ^= 0x5A;
    Bytes long_length = solution;  // claims 40 bytes more than it has, swallowing what follows
    // Byte 4 is the low byte of the little-endian payload length.
    long_length[4] = static_cast<std::uint8_t>(long_length[4] + 40);
    // The payload itself begins with a sync pair and a header announcing an empty payload, which a
    // parser must not take as a frame start.
    Bytes sync_in_payload = encode_ubx_frame(0x02, 0xE0, {0xB5, 0x62, 0x02, 0xE0, 0x00, 0x00});

    std::vector<Seed> seeds;
    // An empty-payload frame written out byte for byte: the six header bytes, then the two
    // checksum bytes.
    seeds.push_back({"short_empty_frame", {0xB5, 0x62, 0x02, 0x15, 0x00, 0x00, 0x17, 0x47}});
    seeds.push_back({"short_solution_empty_payload", encode_ubx_frame(0x02, 0xE0, {})});
    seeds.push_back({"short_one_byte_payload", encode_ubx_frame(0x0A, 0x04, {0x42})});
    // A header whose announced payload and checksum never arrive.
    seeds.push_back({"short_header_only", {0xB5, 0x62, 0x02, 0xE0, 0x72, 0x01}});
    seeds.push_back({"short_sync_only", {0xB5, 0x62}});
    // A stray 0xB5 in front means the first sync byte seen is not followed by 0x62, and the valid
    // frame starts one byte later.
    seeds.push_back({"short_double_sync", concat({{0xB5}, solution})});
    seeds.push_back({"short_sync_in_payload", sync_in_payload});
    seeds.push_back(
        {"stream_two_frames", concat({solution, encode_solution_frame(record_with_tow(5000.1))})});
    seeds.push_back(
        {"stream_noise_between", concat({{0x00, 0x62, 0xB5, 0x00, 0xFF}, solution, {0x13, 0x37}})});
    seeds.push_back({"stream_corrupted_then_valid", concat({corrupted, solution})});
    // Three copies follow, so at least one valid frame remains after the inflated length swallows
    // its 40 bytes.
    seeds.push_back(
        {"stream_long_length_then_valid", concat({long_length, solution, solution, solution})});
    // False starts with valid frames inside them: a maximal length that the input ends
    // before, a length that ends inside the second frame, and sync pairs back to back.
    const Bytes maximal{0xB5, 0x62, 0x02, 0xE0, 0xFF, 0xFF};
    // The false start claims 8 + into_second bytes, that is its 6 header bytes plus one whole
    // frame plus 20; for a 100-byte frame into_second is 118, and the claimed span of 126 bytes
    // ends 20 bytes into the second copy.
    const std::size_t into_second = solution.size() + 20 - 2;
    const Bytes ends_inside{0xB5,
                            0x62,
                            0x02,
                            0xE0,
                            static_cast<std::uint8_t>(into_second & 0xFF),
                            static_cast<std::uint8_t>(into_second >> 8)};
    seeds.push_back(
        {"stream_false_start_over_frames", concat({maximal, solution, corrupted, solution})});
    seeds.push_back(
        {"stream_false_start_ending_inside_frame", concat({ends_inside, solution, solution})});
    // Repeated and doubled sync bytes in front of the frame, including 0xB5 0xB5 0x62.
    seeds.push_back({"stream_sync_pairs_then_valid",
                     concat({{0xB5, 0x62, 0xB5, 0x62, 0xB5, 0xB5, 0x62}, solution})});
    // A 92-byte payload of another class comes before the frame and an empty one with id 0xE1
    // after it, so only the middle frame has the 0x02 0xE0 pair used by the other hand-framed
    // solution seeds here.
    seeds.push_back(
        {"stream_other_class_then_solution", concat({encode_ubx_frame(0x01, 0x07, Bytes(92, 0x11)),
                                                     solution, encode_ubx_frame(0x02, 0xE1, {})})});
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument, the output directory, is accepted; anything else exits with status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    // Succeeds when the directory already exists; on failure std::filesystem throws and nothing is
    // written.
    std::filesystem::create_directories(dir);
    std::vector<Seed> seeds = extension_shapes();
    // Appends the other two groups in order after the extension shapes, moving each seed rather
    // than copying its bytes.
    for (auto* more : {decoder_edges, short_frames_and_streams}) {
        for (Seed& seed : more()) {
            seeds.push_back(std::move(seed));
        }
    }
    for (const Seed& seed : seeds) {
        // Binary mode writes the bytes unchanged; an existing file of the same name is truncated.
        std::ofstream out(dir / seed.name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()),
                  static_cast<std::streamsize>(seed.bytes.size()));
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), dir.c_str());
    return 0;
}
