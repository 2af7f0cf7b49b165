#include "tools/solution_stream.h"

#include <sstream>
#include <stdexcept>
#include <utility>

namespace orvex::sim {

namespace {

constexpr std::uint8_t kSync1 = 0xB5;
constexpr std::size_t kMaxPayload = 65535;
constexpr std::uint8_t kCorruption = 0x5A;  // XORed into CK_B

// Makes the bad frame claim a payload that reaches to the end of the swallowed epoch.
void lengthen(Epoch& bad, const Epoch& swallowed) {
    Bytes& bytes = bad.bytes;
    const std::size_t at = bad.frame_offset;
    const std::size_t claimed = bytes[at + 4] + 256u * bytes[at + 5] + swallowed.bytes.size();
    if (claimed > kMaxPayload) {
        throw std::length_error("the bad-length frame cannot reach over the next epoch");
    }
    bytes[at + 4] = static_cast<std::uint8_t>(claimed & 0xFFu);
    bytes[at + 5] = static_cast<std::uint8_t>(claimed >> 8);

    // The reader takes the last two bytes of the next epoch as the checksum. Should they match
    // by chance, changing the frame's own CK_B (payload to the reader) breaks the match.
    Bytes covered(bytes.begin() + static_cast<std::ptrdiff_t>(at + 2), bytes.end());
    covered.insert(covered.end(), swallowed.bytes.begin(), swallowed.bytes.end() - 2);
    const Checksum sum = fletcher(covered);
    if (sum.ck_a == swallowed.bytes[swallowed.bytes.size() - 2] &&
        sum.ck_b == swallowed.bytes.back()) {
        bytes.back() ^= 0x01u;
    }
}

}  // namespace

Counts& Counts::operator+=(const Counts& more) {
    solutions += more.solutions;
    corrupted += more.corrupted;
    other += more.other;
    garbage_bytes += more.garbage_bytes;
    return *this;
}

std::string format_counts(const Counts& counts) {
    std::ostringstream text;
    text << "solutions " << counts.solutions << ", corrupted " << counts.corrupted << ", other "
         << counts.other << ", garbage_bytes " << counts.garbage_bytes;
    return text.str();
}

SolutionStream::SolutionStream(StreamSettings settings, EpochClock clock)
    : settings_(std::move(settings)), clock_(clock), noise_(settings_.seed) {}

Epoch SolutionStream::next(std::int64_t epoch, bool first_of_connection) {
    if (swallowed_) {
        Epoch ahead = std::move(*swallowed_);
        swallowed_.reset();
        if (!first_of_connection && ahead.epoch == epoch) {
            return ahead;
        }
        // The bad-length frame went to another connection or another epoch: this one is sent
        // as an ordinary epoch under the number it was given.
        return build(epoch, ahead.frame_number, first_of_connection);
    }
    const std::uint64_t frame_number = ++frames_built_;
    Epoch out = build(epoch, frame_number, first_of_connection);
    if (frame_number == settings_.bad_length_frame) {
        // The next epoch reaches a reader intact: it looks again inside the failed frame.
        Epoch ahead = build(epoch + 1, ++frames_built_, false);
        lengthen(out, ahead);
        swallowed_ = std::move(ahead);
    }
    return out;
}

Epoch SolutionStream::build(std::int64_t epoch, std::uint64_t frame_number,
                            bool first_of_connection) {
    Epoch out;
    out.epoch = epoch;
    out.frame_number = frame_number;
    bool noise_before = !first_of_connection;
    if (!settings_.interleave_frames.empty()) {
        if (noise_before) {
            append_noise(out);
        }
        noise_before = true;
        const auto& frames = settings_.interleave_frames;
        const Bytes& other = frames[(frame_number - 1) % frames.size()];
        out.bytes.insert(out.bytes.end(), other.begin(), other.end());
        ++out.counts.other;
    }
    if (noise_before) {
        append_noise(out);
    }

    if (!drive_start_) {
        drive_start_ = epoch;
    }
    DriveSample sample =
        drive_at(settings_.drive, clock_.seconds_since_start(epoch - *drive_start_));
    SolutionRecord& record = sample.record;
    const GpsTime time = clock_.time_of(epoch);
    record.id = static_cast<std::uint8_t>(frame_number);
    record.week = static_cast<std::uint16_t>(time.week);
    record.tow = time.tow;
    if (!settings_.extension) {
        const SolutionRecord absent;
        record.ref_station_count = absent.ref_station_count;
        record.aux_block_count = absent.aux_block_count;
        record.sensor_entry_count = absent.sensor_entry_count;
        record.pos_reference_station = absent.pos_reference_station;
        record.rate_block = absent.rate_block;
    }
    Bytes frame =
        encode_solution_frame(record, settings_.extension ? &sample.extension : nullptr);
    const bool corrupt =
        settings_.corrupt_every != 0 && frame_number % settings_.corrupt_every == 0;
    if (corrupt) {
        frame.back() ^= kCorruption;
    }
    out.valid = !corrupt && frame_number != settings_.bad_length_frame;
    (out.valid ? out.counts.solutions : out.counts.corrupted) = 1;
    out.frame_offset = out.bytes.size();
    out.bytes.insert(out.bytes.end(), frame.begin(), frame.end());
    out.record = record;
    return out;
}

void SolutionStream::append_noise(Epoch& out) {
    for (std::size_t k = 0; k < settings_.garbage_bytes; ++k) {
        std::uint8_t byte = 0;
        if (settings_.random_garbage) {
            byte = static_cast<std::uint8_t>(noise_() & 0xFFu);
        } else {
            // 255 values, the first sync byte skipped: no frame can start inside the noise.
            byte = static_cast<std::uint8_t>(noise_() % 255u);
            if (byte >= kSync1) {
                ++byte;
            }
        }
        out.bytes.push_back(byte);
    }
    out.counts.garbage_bytes += settings_.garbage_bytes;
}

}  // namespace orvex::sim
