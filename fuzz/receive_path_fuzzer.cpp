// Fuzz target over the node's whole receive path, ROS master not needed: bytes as the host
// might send them -> the receive pipeline that every end uses (MultiProtocolParser with one
// UbxSubParser, decode_ubx_solution, the SolutionPublisher's message building and publishing
// decisions) -> a sink that serialises every message as a ROS 1 publisher or a bag does. Three
// pipelines run side by side: every option that adds work with the host clock, the same with
// the time of week as stamps, and the defaults (fixed part only) with the GNSS time, offline.
//
// The input is a raw byte stream, so recorded captures and plain UBX files are seeds as they
// are. Besides the sanitizers, every input is checked against properties that must hold for any
// stream:
// - the pipeline fed the whole input, and the parser fed byte by byte or in uneven chunks,
//   then told the stream has ended, deliver the same frames, and they are exactly the frames of
//   the greedy rule that a plain reference framer finds (the leftmost valid frame, then the
//   leftmost after its end); before the end, what was delivered is a leading part of them; the
//   pipeline counts them;
// - every byte fed is counted once: in a delivered frame, as discarded or as pending;
// - every delivered quantum holds one whole, verified frame and header values that match it;
// - a parser with a small buffer delivers exactly the frames of the rule among frames that fit;
// - the fixed part of a solution decodes the same with and without the extension;
// - every message serialises to exactly its announced length; the path keeps to its cap;
// - a quantum's metadata holds exactly the names and values it was made with.
// A broken property prints what differs and aborts, which libFuzzer reports as a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "solution/receive_pipeline.h"
#include "solution/solution_publisher.h"
#include "solution/solution_sink.h"
#include "stream/lambda_adapter.h"
#include "stream/multi_protocol_parser.h"
#include "stream/stream_quantum.h"
#include "stream/ubx_sub_parser.h"
#include "ubx/solution_decoder.h"
#include "ubx/solution_record.h"

namespace {

using Bytes = orvex::StreamQuantum::Bytes;

constexpr std::uint8_t kSync1 = 0xB5;
constexpr std::uint8_t kSync2 = 0x62;
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kFrameOverhead = 8;  // header and checksum
constexpr std::size_t kSmallBuffer = 600;  // below the size of a solution frame with extension

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "receive path property broken: %s\n", what);
    std::abort();
}

void check(bool holds, const char* what) {
    if (!holds) {
        fail(what);
    }
}

// The frames of data by the greedy rule, found without the parser: at each position, a frame
// when the bytes there are 0xB5 0x62 and a header whose frame ends within data, is at most
// max_frame_size bytes long and has a matching checksum; then on after its end, else on at the
// next byte. Quadratic at worst, which the input lengths of a run allow.
std::vector<Bytes> reference_frames(const std::uint8_t* data, std::size_t size,
                                    std::size_t max_frame_size) {
    std::vector<Bytes> frames;
    std::size_t at = 0;
    while (at + kFrameOverhead <= size) {
        if (data[at] == kSync1 && data[at + 1] == kSync2) {
            const std::size_t payload =
                data[at + 4] | (static_cast<std::size_t>(data[at + 5]) << 8);
            const std::size_t total = kFrameOverhead + payload;
            if (total <= max_frame_size && total <= size - at) {
                std::uint8_t ck_a = 0;
                std::uint8_t ck_b = 0;
                for (std::size_t k = at + 2; k < at + kHeaderSize + payload; ++k) {
                    ck_a = static_cast<std::uint8_t>(ck_a + data[k]);
                    ck_b = static_cast<std::uint8_t>(ck_b + ck_a);
                }
                if (ck_a == data[at + total - 2] && ck_b == data[at + total - 1]) {
                    frames.emplace_back(data + at, data + at + total);
                    at += total;
                    continue;
                }
            }
        }
        ++at;
    }
    return frames;
}

using Quanta = std::vector<std::shared_ptr<orvex::StreamQuantum>>;

// The framing alone, with a listener that keeps every quantum: for feeding the parser in ways
// the pipeline does not (byte by byte through parse_byte, a small buffer).
struct Framer {
    explicit Framer(std::size_t max_buffer_size) {
        parser.max_buffer_size = max_buffer_size;
        parser.add_sub_parser(std::make_shared<orvex::UbxSubParser>());
        parser.register_listener("UBX", std::make_shared<orvex::LambdaAdapter>(
                                            [this](std::shared_ptr<orvex::StreamQuantum> q) {
                                                quanta.push_back(std::move(q));
                                            }));
    }
    std::uint64_t delivered_bytes() const {
        std::uint64_t total = 0;
        for (const auto& q : quanta) {
            total += q->length;
        }
        return total;
    }
    // Tells the parser the stream has ended, checking the byte counts before and after.
    void finish(std::size_t fed) {
        check(delivered_bytes() + parser.discarded_bytes() + parser.pending_bytes() == fed,
              "bytes fed are not all counted once before the end");
        parser.finish();
        check(parser.pending_bytes() == 0, "bytes still pending after the end");
        check(delivered_bytes() + parser.discarded_bytes() == fed,
              "bytes fed are not all counted once after the end");
    }
    orvex::MultiProtocolParser parser;
    Quanta quanta;
};

// Feeds data in chunks of 1 to 64 bytes whose lengths follow from seed, so that a run is
// repeatable.
void feed_in_chunks(orvex::MultiProtocolParser& parser, const std::uint8_t* data, std::size_t size,
                    std::uint32_t seed) {
    for (std::size_t at = 0; at < size;) {
        seed = seed * 1664525u + 1013904223u;
        const std::size_t n = std::min<std::size_t>(1 + ((seed >> 16) % 64), size - at);
        parser.feed(data + at, n);
        at += n;
    }
}

// The quanta are the first of the expected frames, all of them when `all`.
void check_frames(const Quanta& quanta, const std::vector<Bytes>& expected, bool all,
                  const char* what) {
    check(all ? quanta.size() == expected.size() : quanta.size() <= expected.size(), what);
    for (std::size_t i = 0; i < quanta.size(); ++i) {
        const auto& q = quanta[i];
        check(q != nullptr && q->bytes != nullptr, "a quantum without bytes");
        const Bytes& bytes = *q->bytes;
        check(bytes == expected[i], what);
        check(q->length == bytes.size(), "quantum length differs from its byte count");
        check(q->int_meta("cls") == bytes[2] && q->int_meta("id") == bytes[3] &&
                  q->int_meta("len") == bytes.size() - kFrameOverhead,
              "quantum header values differ from its frame");
    }
}

// Up to eight names of 0 to 23 letters with values, taken from the first bytes of the input.
orvex::StreamQuantum::MetaMap metadata_from(const std::uint8_t* data, std::size_t size) {
    orvex::StreamQuantum::MetaMap meta;
    for (std::size_t k = 0; k < size && k < 8; ++k) {
        meta[std::string(data[k] % 24, static_cast<char>('a' + k))] = data[k] * 1000003ULL + k;
    }
    return meta;
}

// The quantum answers with the values it was made with, takes a new name as 0 and keeps a
// value set under it, and the others stay as they were.
void check_metadata(orvex::StreamQuantum& quantum, orvex::StreamQuantum::MetaMap expected) {
    const auto check_values = [&quantum](const orvex::StreamQuantum::MetaMap& values,
                                         const char* what) {
        for (const auto& [name, value] : values) {
            check(quantum.int_meta(name.c_str()) == value, what);
        }
    };
    check_values(expected, "quantum metadata differs from what it was made with");
    const std::string added = "not-a-header-value";
    check(quantum.int_meta(added.c_str()) == 0, "a new metadata name did not start at 0");
    quantum.int_meta(added.c_str()) = 42;
    expected[added] = 42;
    check_values(expected, "quantum metadata lost a value set after making");
}

bool same_bits(const void* a, const void* b, std::size_t size) {
    return std::memcmp(a, b, size) == 0;
}

template <typename T>
bool same(const T& a, const T& b) {
    return same_bits(&a, &b, sizeof(T));
}

// The fields that come before the extension, compared bit for bit (NaN payloads included).
bool same_fixed_part(const orvex::SolutionRecord& a, const orvex::SolutionRecord& b) {
    return a.id == b.id && a.status_word == b.status_word && a.week == b.week &&
           same(a.tow, b.tow) && a.reserved_a == b.reserved_a && same(a.reserved_b, b.reserved_b) &&
           a.reserved_c == b.reserved_c && same(a.pos_llh, b.pos_llh) &&
           same(a.pos_xyz, b.pos_xyz) && same(a.pos, b.pos) && same(a.pos_stddev, b.pos_stddev) &&
           same(a.vel, b.vel) && same(a.vel_stddev, b.vel_stddev) && same(a.acc, b.acc) &&
           same(a.reserved_vec, b.reserved_vec) && same(a.att_euler, b.att_euler) &&
           same(a.att_euler_stddev, b.att_euler_stddev) && same(a.accuracy, b.accuracy) &&
           same(a.reserved_tail, b.reserved_tail) && a.num_sats == b.num_sats;
}

// Output that goes nowhere, for the publisher's console lines.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
};

// An end that serialises every message it is given, as a ROS 1 publisher or a bag would.
class SerialisingSink final : public orvex::SolutionSink {
public:
    explicit SerialisingSink(std::optional<orvex::msg::Time> receive_time)
        : receive_time_(receive_time) {}

    std::optional<orvex::msg::Time> receive_time() override { return receive_time_; }
    void begin_solution(const orvex::SolutionRecord& /*record*/,
                        const orvex::msg::Time& /*stamp*/) override {}
    void write(const orvex::TopicSpec& /*topic*/, const orvex::msg::Time& /*stamp*/,
               const orvex::MessageRef& message) override {
        const std::uint32_t size = message.serialized_length();
        buffer_.resize(size);
        // Throws (and so aborts the run) when the message writes more than its length.
        message.serialize(buffer_.data(), size);
        check(size > 0, "a message serialised to nothing");
    }

private:
    std::optional<orvex::msg::Time> receive_time_;
    std::vector<std::uint8_t> buffer_;
};

// Every option that adds work on the way from a record to messages.
orvex::Settings all_options_settings() {
    orvex::Settings s;
    s.remove_pos_offset = true;
    s.publish_to_tf = true;
    s.publish_path = true;
    s.path_max_length = 64;
    s.publish_ref_station = true;
    s.enable_odom = true;
    s.enable_pose = true;
    s.odom_twist_covariance = true;
    s.publish_navsatfix = true;
    s.publish_imu = true;
    s.decode_extension = true;
    return s;
}

// A SolutionPublisher with its sink and its receive pipeline.
struct Receiver {
    Receiver(const orvex::Settings& settings, std::optional<orvex::msg::Time> receive_time,
             std::ostream& console)
        : sink(receive_time), publisher(settings, console, sink), pipeline(publisher) {}

    void check_path_cap(const orvex::Settings& settings) const {
        check(
            settings.path_max_length == 0 || publisher.pose_stage().path().poses.size() <=
                                                 static_cast<std::size_t>(settings.path_max_length),
            "the path outgrew its cap");
    }

    SerialisingSink sink;
    orvex::SolutionPublisher publisher;
    orvex::ReceivePipeline pipeline;
};

// The input taken as one frame, whatever its checksum and length field: decoded with and
// without the extension, and published.
void decode_and_publish(const std::shared_ptr<orvex::StreamQuantum>& quantum, Receiver& receiver) {
    orvex::SolutionRecord fixed_only;
    orvex::decode_ubx_solution(fixed_only, quantum, false);
    orvex::SolutionRecord extended;
    orvex::decode_ubx_solution(extended, quantum, true);
    check(same_fixed_part(fixed_only, extended), "the extension changed the fixed part");
    check(fixed_only.ref_station_count == 0 && fixed_only.aux_block_count == 0 &&
              fixed_only.sensor_entry_count == 0,
          "extension counts set without the extension");
    receiver.publisher.publish_solution(fixed_only);
    receiver.publisher.publish_solution(extended);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<Bytes> expected =
        reference_frames(data, size, orvex::MultiProtocolParser::kDefaultMaxBufferSize);

    static const orvex::Settings all_options = all_options_settings();
    static const orvex::Settings original_stamps = [] {
        orvex::Settings s = all_options_settings();
        s.use_original_timestamps = true;
        return s;
    }();
    static const orvex::Settings gnss_time_fixed_part = [] {
        orvex::Settings s;
        s.use_gnss_time = true;
        return s;
    }();
    NullBuffer null_buffer;
    std::ostream console(&null_buffer);
    const orvex::msg::Time now(1700000000, 500);
    Receiver live(all_options, now, console);
    Receiver tow_stamped(original_stamps, now, console);
    Receiver offline(gnss_time_fixed_part, std::nullopt, console);

    Quanta delivered;
    live.pipeline.set_frame_observer(
        [&delivered](const std::shared_ptr<orvex::StreamQuantum>& q) { delivered.push_back(q); });
    for (Receiver* receiver : {&live, &tow_stamped, &offline}) {
        receiver->pipeline.feed(data, size);
    }
    check_frames(delivered, expected, false, "whole feed delivered frames the rule has not");
    std::uint64_t delivered_bytes = 0;
    for (const auto& q : delivered) {
        delivered_bytes += q->length;
    }
    check(delivered_bytes + live.pipeline.discarded_bytes() + live.pipeline.pending_bytes() == size,
          "bytes fed are not all counted once before the end");
    for (Receiver* receiver : {&live, &tow_stamped, &offline}) {
        receiver->pipeline.finish();
    }
    check_frames(delivered, expected, true, "whole feed differs from the reference framer");
    check(live.pipeline.counts().frames == expected.size(), "the pipeline miscounted the frames");
    std::size_t solutions = 0;
    for (const auto& q : delivered) {
        solutions += (q->int_meta("cls") & 0xFF) == orvex::kSolutionClass &&
                     (q->int_meta("id") & 0xFF) == orvex::kSolutionId;
    }
    check(live.pipeline.counts().solution_frames == solutions,
          "the pipeline miscounted the solution frames");
    live.check_path_cap(all_options);

    // One more way of feeding, picked by the input so that each run stays cheap: byte by byte
    // through parse_byte (no fast paths), in uneven chunks, or in chunks to a parser whose
    // buffer is too small for the larger frames.
    auto mix = static_cast<std::uint32_t>(size);
    for (std::size_t i = 0; i < size && i < 16; ++i) {
        mix = mix * 31u + data[i];
    }
    switch (mix % 3) {
        case 0: {
            Framer bytewise(orvex::MultiProtocolParser::kDefaultMaxBufferSize);
            for (std::size_t i = 0; i < size; ++i) {
                bytewise.parser.parse_byte(data[i]);
            }
            bytewise.finish(size);
            check_frames(bytewise.quanta, expected, true,
                         "byte-by-byte parse differs from the reference framer");
            break;
        }
        case 1: {
            Framer chunked(orvex::MultiProtocolParser::kDefaultMaxBufferSize);
            feed_in_chunks(chunked.parser, data, size, mix);
            chunked.finish(size);
            check_frames(chunked.quanta, expected, true,
                         "chunked feed differs from the reference framer");
            break;
        }
        default: {
            Framer small(kSmallBuffer);
            feed_in_chunks(small.parser, data, size, mix);
            small.finish(size);
            check_frames(
                small.quanta, reference_frames(data, size, kSmallBuffer), true,
                "a small buffer delivered other frames than the rule among those that fit");
            break;
        }
    }

    // The decoder relies on nothing the parser checked: the input taken as one frame, whatever
    // its checksum and length field, reaches fields a valid frame would rarely get to.
    // Its header values are named after the input, so that names of every length, and more of
    // them than the quantum keeps inline, go through the quantum's metadata.
    const orvex::StreamQuantum::MetaMap meta = metadata_from(data, size);
    auto raw =
        std::make_shared<orvex::StreamQuantum>(meta, std::make_unique<Bytes>(data, data + size));
    check_metadata(*raw, meta);
    decode_and_publish(raw, live);
    decode_and_publish(raw, offline);
    live.check_path_cap(all_options);
    return 0;
}
