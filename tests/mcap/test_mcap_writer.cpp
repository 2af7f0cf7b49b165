// The MCAP writer, checked by reading its files back with @mcap/core (the format's reference
// TypeScript readers, through read_mcap.mjs): everything the test wrote must come back from
// both the indexed and the streaming reader, the indexes and statistics must describe the
// data, and damaged or incomplete files must be refused. The expectations come from what the
// test itself wrote, never from the writer's output.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "allocation_counter.h"
#include "json.h"
#include "mcap/crc32.h"
#include "mcap/mcap_writer.h"
#include "support/child_process.h"

namespace orvex::mcap {
namespace {

using test::Json;

// The Node.js binary that runs the reader script; read_back launches it by this absolute path.
constexpr const char* kNode = "/usr/bin/node";
// Sizes below are written in KiB through this, so 32 * kKiB is 32768 bytes.
constexpr std::size_t kKiB = 1024;

// A folder for one test's files, removed with them.
class TempDir {
public:
    // Creates a fresh, uniquely named folder under the system temporary directory when the test
    // begins, so parallel or repeated runs never share files.
    TempDir() {
        // mkdtemp replaces the trailing XXXXXX of this pattern in place, so the pattern must end
        // in those six characters and be held in a writable buffer.
        std::string pattern = (std::filesystem::temp_directory_path() / "orvex-mcap-XXXXXX");
        // On success the buffer now holds the created folder's name; on failure errno tells why
        // and the test stops with a system_error.
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "mkdtemp");
        }
        path_ = pattern;
    }
    // Copying or moving is forbidden because two owners would both remove the same folder in their
    // destructors.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&&) = delete;
    TempDir& operator=(TempDir&&) = delete;
    // Runs even when a test fails or throws, so every file the test left behind goes with the
    // folder.
    ~TempDir() {
        std::error_code ignored;
        // The error_code overload reports failures instead of throwing, which keeps a failed
        // removal from escaping a destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    // Only builds a path inside the folder; the file itself is created later by whoever writes it.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Returns a raw descriptor for McapWriter, which takes an fd; the caller must close it after the
// writer is destroyed.
int open_for_writing(const std::string& path) {
    // O_TRUNC empties a file left by an earlier step, and O_CLOEXEC keeps the descriptor from
    // leaking into the node process that read_back starts.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), path);
    }
    return fd;
}

// Reads the whole file as raw bytes, with no newline translation, so tests can compare or patch
// exact offsets.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Used to write damaged or cut copies of a file; a failed write throws so a test never reads back
// a stale or partial copy unknowingly.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

// Two lowercase digits per byte, high nibble first: the byte 0xA5 becomes "a5". Written payloads
// and schema data are turned into this form to compare with the hex strings the reader script
// prints.
std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // The cast to unsigned char keeps bytes above 0x7F from turning negative before the
        // shifts.
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0F];
    }
    return out;
}

// Reinterprets a string's bytes as the uint8_t pointer the writer and crc32 functions take;
// nothing is copied, so the string must outlive every use of the pointer.
const std::uint8_t* bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Deterministic pseudo-random numbers (xorshift64*), the same on every run.
class Random {
public:
    // The seed must not be zero: each shift of an all-zero state yields zero again, so next would
    // return zero forever.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }
    // The remainder of next, so the result is below bound; bound must not be zero.
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }

private:
    std::uint64_t state_;
};

// What a test wrote, as it wrote it.
struct WrittenSchema {
    // The id the writer returned, not one the test chose.
    std::uint16_t id;
    std::string name;
    std::string encoding;
    std::string data;
};
struct WrittenChannel {
    std::uint16_t id;
    std::uint16_t schema_id;
    std::string topic;
    std::string encoding;
    // The channel metadata exactly as passed to add_channel.
    KeyValueMap metadata;
};
struct WrittenMessage {
    std::uint16_t channel;
    // Kept as given, including values the recording makes wrap past the 32-bit limit.
    std::uint32_t sequence;
    std::uint64_t log_time;
    std::uint64_t publish_time;
    std::string data;
};
struct WrittenMetadata {
    std::string name;
    KeyValueMap map;
};
struct Written {
    // The options the file was written with; header, compression and chunk checks compare against
    // them.
    WriterOptions options;
    std::vector<WrittenSchema> schemas;
    std::vector<WrittenChannel> channels;
    // In the order they were passed to the writer, which is also the file order the stream reader
    // must report.
    std::vector<WrittenMessage> messages;
    std::vector<WrittenMetadata> metadata;
};

// Adds to the writer and notes what was added.
class Recorder {
public:
    // Holds references only: the writer and the Written record must both outlive the Recorder.
    Recorder(McapWriter& writer, Written& written) : writer_(writer), written_(written) {}

    std::uint16_t schema(const std::string& name, const std::string& encoding,
                         const std::string& data) {
        // The writer assigns the id, and the record keeps it so later lines can be matched by id
        // against what the readers report.
        const std::uint16_t id = writer_.add_schema(name, encoding, data);
        written_.schemas.push_back({id, name, encoding, data});
        return id;
    }
    std::uint16_t channel(const std::string& topic, const std::string& encoding,
                          std::uint16_t schema_id, const KeyValueMap& metadata) {
        // Channels are noted in the order added, the same order channel_lines and the replay in
        // the sink test rely on.
        const std::uint16_t id = writer_.add_channel(topic, encoding, schema_id, metadata);
        written_.channels.push_back({id, schema_id, topic, encoding, metadata});
        return id;
    }
    void metadata(const std::string& name, const KeyValueMap& map) {
        // Metadata carries no id; its position in the list is what the metadata and metadata index
        // checks compare.
        writer_.add_metadata(name, map);
        written_.metadata.push_back({name, map});
    }
    // Through write_message, or with `in_place` through begin_message and end_message.
    void message(const WrittenMessage& message, bool in_place) {
        // begin_message hands back a buffer of exactly data.size() bytes inside the writer, to be
        // filled before end_message; no other writer call may come between the two.
        if (in_place) {
            std::uint8_t* payload =
                writer_.begin_message(message.channel, message.sequence, message.log_time,
                                      message.publish_time, message.data.size());
            // For an empty payload this copies nothing, so the zero-sized path of begin_message is
            // exercised too.
            std::copy(message.data.begin(), message.data.end(), payload);
            writer_.end_message();
        } else {
            writer_.write_message(message.channel, message.sequence, message.log_time,
                                  message.publish_time, bytes(message.data), message.data.size());
        }
        // Recorded only after the writer accepted the message, so a call that throws leaves no
        // expectation behind.
        written_.messages.push_back(message);
    }

private:
    // Shared with the caller, which also calls finish on the writer directly.
    McapWriter& writer_;
    Written& written_;
};

// Offered QoS profiles as rosbag2 writes them into a channel's metadata.
constexpr const char* kQosYaml =
    "- history: 3\n  depth: 0\n  reliability: 1\n  durability: 2\n  deadline:\n"
    "    sec: 9223372036\n    nsec: 854775807\n  lifespan:\n    sec: 9223372036\n"
    "    nsec: 854775807\n  liveliness: 1\n  liveliness_lease_duration:\n"
    "    sec: 9223372036\n    nsec: 854775807\n  avoid_ros_namespace_conventions: false\n";

// A full message definition with its dependencies appended, each after a line of "=" characters
// and a "MSG: " line naming the dependent type, as a schema's data.
constexpr const char* kNavSatFixDefinition =
    "std_msgs/Header header\nNavSatStatus status\nfloat64 latitude\nfloat64 longitude\n"
    "float64 altitude\nfloat64[9] position_covariance\nuint8 position_covariance_type\n"
    "================================================================================\n"
    "MSG: std_msgs/Header\nbuiltin_interfaces/Time stamp\nstring frame_id\n"
    "================================================================================\n"
    "MSG: builtin_interfaces/Time\nint32 sec\nuint32 nanosec\n"
    "================================================================================\n"
    "MSG: sensor_msgs/NavSatStatus\nint8 status\nuint16 service\n";

// A recording shaped like a ROS 2 one, with the awkward cases in it: four schemas (one
// without data, one holding every byte value), channels with and without schema and metadata,
// one that never carries a message and one added halfway, empty payloads, a payload larger
// than a chunk, log times that jump back and forth, sequence numbers near their limit, and
// metadata before, between and after the messages.
Written write_recording(const std::string& path, const WriterOptions& options,
                        std::size_t message_count) {
    // Collects everything passed to the writer; the caller gets it back as the expected content of
    // the file.
    Written written;
    written.options = options;
    // The descriptor outlives the writer's scope below and is closed only after the writer has
    // been destroyed.
    const int fd = open_for_writing(path);
    {
        // The file path is passed alongside the fd; the sink tests show it is what write errors
        // name.
        McapWriter writer(fd, path, options);
        Recorder add(writer, written);
        // Bytes 0 through 255 in order, so schema data containing NUL and high bytes must survive
        // unchanged.
        std::string every_byte;
        for (int b = 0; b < 256; ++b) {
            every_byte += static_cast<char>(b);
        }
        const std::uint16_t string_schema =
            add.schema("std_msgs/msg/String", "ros2msg", "string data\n");
        const std::uint16_t fix_schema =
            add.schema("sensor_msgs/msg/NavSatFix", "ros2msg", kNavSatFixDefinition);
        const std::uint16_t bytes_schema = add.schema("x-test/EveryByte", "x-bytes", every_byte);
        // A schema with empty encoding and empty data; nothing references it, yet it must still be
        // listed and counted.
        add.schema("json-without-schema", "", "");

        // Only these channels receive messages; the random choice below indexes into this list.
        std::vector<std::uint16_t> active = {
            add.channel("/chatter", "cdr", string_schema,
                        {{"offered_qos_profiles", kQosYaml}, {"topic_type_hash", ""}}),
            add.channel("/fix", "cdr", fix_schema, {{"offered_qos_profiles", kQosYaml}}),
            add.channel("/raw", "x-raw", 0, {}),
        };
        // Added but never put into active, so it must appear in statistics with a message count of
        // zero and have no message index.
        add.channel("/idle", "cdr", string_schema, {{"offered_qos_profiles", kQosYaml}});
        // The text value holds multi-byte UTF-8 characters, so map strings must round-trip byte
        // for byte.
        add.metadata("recording", {{"robot", "r2"},
                                   {"text",
                                    "Gr\xC3\xBC\xC3\x9F"
                                    "e \xE2\x9C\x93"}});

        // A fixed seed, so every run and every test that calls this writes the same recording for
        // the same message_count.
        Random random(0x5EED0001);
        // A separate counter per channel, created at zero on first use through operator[].
        std::map<std::uint16_t, std::uint32_t> sequences;
        // A large nanosecond base keeps the later subtractions of up to 20 ms jitter and 3 s from
        // going below zero in unsigned arithmetic.
        const std::uint64_t base = 1'700'000'000'000'000'000ULL;
        for (std::size_t i = 0; i < message_count; ++i) {
            // At the midpoint a fifth channel joins the active list and a metadata record lands
            // between messages; for 3000 messages this happens before message 1500.
            if (i == message_count / 2) {
                active.push_back(add.channel("/late", "x-bytes", bytes_schema, {{"k", "v"}}));
                add.metadata("midway", {{"at", std::to_string(i)}});
            }
            WrittenMessage message{};
            // The channel id is drawn from active, so after the midpoint /late can be picked as
            // well.
            message.channel = active[random.below(active.size())];
            std::uint32_t& sequence = sequences[message.channel];
            // The third active channel's numbers start at 0xFFFFFFF0 and wrap in 32-bit
            // arithmetic: its 17th message, with counter 16, gets sequence 0.
            message.sequence = message.channel == active[2] ? 0xFFFFFFF0U + sequence : sequence;
            ++sequence;
            // Every 5 ms, jittered by up to 20 ms either way; every 97th message 3 s early.
            message.log_time = base + i * 5'000'000ULL + random.below(40'000'000) - 20'000'000;
            // True for i = 0 as well, so the very first message is among those 3 s early, and
            // chunk start times come from messages written later than others in the same chunk.
            if (i % 97 == 0) {
                message.log_time -= 3'000'000'000ULL;
            }
            // Up to just under 1 ms before the log time, so publish and log times differ and a
            // reader swapping them would fail.
            message.publish_time = message.log_time - random.below(1'000'000);
            // Sizes 1 to 600 by default.
            std::size_t size = 1 + random.below(600);
            // i = 0 is a multiple of 17, so the first message is empty; the 100 KiB case uses
            // message_count / 3, which for the counts used here (1000, 133, 100, 66) is never a
            // multiple of 17.
            if (i % 17 == 0) {
                size = 0;
            } else if (i == message_count / 3) {
                // Larger than the 32 KiB and 16 KiB chunk sizes used, so one message must fill a
                // chunk beyond its nominal size.
                size = 100 * kKiB;
            }
            // Compressible but not constant: a counter, a slow pattern and some noise.
            message.data.resize(size);
            for (std::size_t k = 0; k < size; ++k) {
                // Every eighth byte is random, the rest repeat (i + k/8) * 31 truncated to a char:
                // eight equal bytes in a row, a run that changes with i and k.
                message.data[k] = static_cast<char>(k % 8 == 7 ? random.next() : (i + k / 8) * 31);
            }
            // Odd-numbered messages go through begin_message and end_message, even ones through
            // write_message, so both paths are interleaved in every chunk.
            add.message(message, i % 2 == 1);
        }
        // Metadata after the last message, which must still reach the summary's metadata index.
        add.metadata("rosbag2", {{"serialized_metadata",
                                  "rosbag2_bagfile_information:\n  version: 9\n"
                                  "  storage_identifier: mcap\n"}});
        // finish is called explicitly inside the scope; the writer's destructor then runs before
        // the descriptor is closed.
        writer.finish();
    }
    // A failed close is reported as an error, since it can mean the written bytes did not reach
    // the file.
    if (::close(fd) != 0) {
        throw std::system_error(errno, std::generic_category(), path);
    }
    return written;
}

// Runs the reader script on a file and parses what it printed.
Json read_back(const std::string& path) {
    // The reader script prints one JSON document with both readers' results; the run is given 300
    // seconds before it counts as failed.
    const test::ProgramRun run = test::run_program(kNode, {"node", ORVEX_READ_MCAP_SCRIPT, path},
                                                   std::nullopt, std::chrono::seconds(300));
    // A crash, a timeout or a non-zero exit throws with the script's stderr; errors found in the
    // MCAP file itself come back inside the JSON as "error" members instead.
    if (!run.exited || run.exit_status != 0) {
        throw std::runtime_error("the reader script failed (status " +
                                 std::to_string(run.exit_status) + "): " + run.err);
    }
    // Json::parse throws on malformed output, which also fails the test.
    return Json::parse(run.out);
}

// Compares two lists line by line and reports the first difference, not the whole lists.
void expect_same_lines(const std::vector<std::string>& expected,
                       const std::vector<std::string>& actual, const std::string& what) {
    // The counts are checked on their own, so a list with extra or missing lines fails even when
    // the common prefix matches.
    EXPECT_EQ(expected.size(), actual.size()) << what << ": count";
    // Only the common prefix is compared; the first differing line is reported and the loop stops,
    // keeping failures short on large files.
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        if (expected[i] != actual[i]) {
            ADD_FAILURE() << what << " #" << i << " differs:\n  wrote " << expected[i]
                          << "\n  read  " << actual[i];
            return;
        }
    }
}

// Flattens a map into key=value; pairs in iteration order, so order and content are both compared.
std::string map_line(const KeyValueMap& map) {
    std::string line;
    for (const auto& [key, value] : map) {
        line.append(key).append("=").append(value).append(";");
    }
    return line;
}

// The reader's object members keep their printed order, so the two overloads match only when the
// file keeps the written order.
std::string map_line(const Json& object) {
    std::string line;
    for (const auto& [key, value] : object.members()) {
        // Every value must be a string; str throws for any other type and names the path.
        line += key + "=" + value.str() + ";";
    }
    return line;
}

// One line per written schema: id, name, encoding and the data in hex.
std::vector<std::string> schema_lines(const Written& w) {
    std::vector<std::string> lines;
    for (const WrittenSchema& s : w.schemas) {
        lines.push_back(std::to_string(s.id) + " " + s.name + " " + s.encoding + " " + hex(s.data));
    }
    return lines;
}

// The script prints schema data already as hex, so it is used as printed and compared with
// hex(s.data).
std::vector<std::string> schema_lines(const Json& list) {
    std::vector<std::string> lines;
    for (const Json& s : list.items()) {
        lines.push_back(std::to_string(s["id"].u64()) + " " + s["name"].str() + " " +
                        s["encoding"].str() + " " + s["data"].str());
    }
    return lines;
}

// schema_id 0 is written for channels without a schema, as /raw is added.
std::vector<std::string> channel_lines(const Written& w) {
    std::vector<std::string> lines;
    for (const WrittenChannel& c : w.channels) {
        lines.push_back(std::to_string(c.id) + " " + std::to_string(c.schema_id) + " " + c.topic +
                        " " + c.encoding + " " + map_line(c.metadata));
    }
    return lines;
}

// The reader's names differ (schemaId, messageEncoding), but the fields line up with channel_lines
// for Written.
std::vector<std::string> channel_lines(const Json& list) {
    std::vector<std::string> lines;
    for (const Json& c : list.items()) {
        lines.push_back(std::to_string(c["id"].u64()) + " " + std::to_string(c["schemaId"].u64()) +
                        " " + c["topic"].str() + " " + c["messageEncoding"].str() + " " +
                        map_line(c["metadata"]));
    }
    return lines;
}

// The line holds every field of a message, so sorting these lines orders whole messages, not just
// their times.
std::string message_line(const WrittenMessage& m) {
    return std::to_string(m.channel) + " " + std::to_string(m.sequence) + " " +
           std::to_string(m.log_time) + " " + std::to_string(m.publish_time) + " " + hex(m.data);
}

// logTime and publishTime are taken as the text the script printed, which must equal the decimal
// form std::to_string gives the written value.
std::string message_line(const Json& m) {
    return std::to_string(m["channelId"].u64()) + " " + std::to_string(m["sequence"].u64()) + " " +
           m["logTime"].str() + " " + m["publishTime"].str() + " " + m["data"].str();
}

// Metadata has no id, so name and contents are the only things identifying each record.
std::vector<std::string> metadata_lines(const Written& w) {
    std::vector<std::string> lines;
    for (const WrittenMetadata& m : w.metadata) {
        lines.push_back(m.name + " " + map_line(m.map));
    }
    return lines;
}

// Expects members "name" and "metadata" on each record; a missing member throws with its path.
std::vector<std::string> metadata_lines(const Json& list) {
    std::vector<std::string> lines;
    for (const Json& m : list.items()) {
        lines.push_back(m["name"].str() + " " + map_line(m["metadata"]));
    }
    return lines;
}

// The statistics both readers must find, computed from what was written.
void expect_statistics(const Json& stats, const Written& w, std::size_t chunk_count) {
    // ASSERT stops this helper at once, since every later lookup on a non-object would throw.
    ASSERT_EQ(stats.type(), Json::Type::kObject) << "no statistics record";
    EXPECT_EQ(stats["messageCount"].u64(), w.messages.size());
    EXPECT_EQ(stats["schemaCount"].u64(), w.schemas.size());
    EXPECT_EQ(stats["channelCount"].u64(), w.channels.size());
    // The test never writes attachments, so the count must be zero.
    EXPECT_EQ(stats["attachmentCount"].u64(), 0U);
    EXPECT_EQ(stats["metadataCount"].u64(), w.metadata.size());
    EXPECT_EQ(stats["chunkCount"].u64(), chunk_count);
    // Both bounds stay 0 when there are no messages, which is what a file without messages must
    // report.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    if (!w.messages.empty()) {
        // Seeded with the first message's time; the loop then widens the range, so the file-order
        // jumps of the recording are covered.
        start = end = w.messages.front().log_time;
        for (const WrittenMessage& m : w.messages) {
            start = std::min(start, m.log_time);
            end = std::max(end, m.log_time);
        }
    }
    EXPECT_EQ(stats["messageStartTime"].u64(), start);
    EXPECT_EQ(stats["messageEndTime"].u64(), end);
    // Keys are decimal channel ids as strings, matching the member names of channelMessageCounts.
    std::map<std::string, std::uint64_t> counts;
    for (const WrittenChannel& c : w.channels) {
        // Every channel starts at zero, so channels that never carried a message, like /idle, must
        // still be listed with a count of 0.
        counts[std::to_string(c.id)] = 0;
    }
    for (const WrittenMessage& m : w.messages) {
        ++counts[std::to_string(m.channel)];
    }
    std::map<std::string, std::uint64_t> read;
    for (const auto& [channel, count] : stats["channelMessageCounts"].members()) {
        read[channel] = count.u64();
    }
    // Comparing whole maps catches missing, extra and miscounted channels at once.
    EXPECT_EQ(read, counts);
}

// Chunks as the stream reader met them, against the messages it found in each and against
// the chunk indexes of the summary.
void expect_chunks(const Json& indexed, const Json& stream, const Written& w) {
    // The chunks come from the stream reader and the indexes from the indexed reader; they are
    // paired by position, which assumes both list chunks in file order.
    const Json& chunks = stream["chunks"];
    const Json& chunk_indexes = indexed["chunkIndexes"];
    ASSERT_EQ(chunks.size(), chunk_indexes.size());
    // Pointers into the stream's message list, grouped by the chunk number each message was read
    // from.
    std::vector<std::vector<const Json*>> messages_in(chunks.size());
    for (const Json& m : stream["messages"].items()) {
        const std::uint64_t chunk = m["chunk"].u64();  // fails for a message outside chunks
        // ASSERT here because an out-of-range chunk number would index past messages_in.
        ASSERT_LT(chunk, chunks.size());
        messages_in[chunk].push_back(&m);
    }
    // The name the writer must put into each chunk and chunk index for the chosen compression.
    const std::string compression(compression_name(w.options.compression));
    std::uint64_t compressed_total = 0;
    std::uint64_t uncompressed_total = 0;
    std::uint64_t previous_end = 0;
    for (std::size_t k = 0; k < chunks.size(); ++k) {
        SCOPED_TRACE("chunk " + std::to_string(k));
        const Json& chunk = chunks[k];
        const Json& index = chunk_indexes[k];
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::set<std::string> channels;
        for (std::size_t i = 0; i < messages_in[k].size(); ++i) {
            const std::uint64_t time = (*messages_in[k][i])["logTime"].u64();
            // The first message sets both bounds; a chunk with no messages keeps 0 and 0, which
            // its record must then show.
            start = i == 0 ? time : std::min(start, time);
            end = i == 0 ? time : std::max(end, time);
            channels.insert(std::to_string((*messages_in[k][i])["channelId"].u64()));
        }
        EXPECT_EQ(chunk["messageStartTime"].u64(), start);
        EXPECT_EQ(chunk["messageEndTime"].u64(), end);
        EXPECT_EQ(index["messageStartTime"].u64(), start);
        EXPECT_EQ(index["messageEndTime"].u64(), end);
        // A zero CRC here would mean no checksum was written for the chunk's records.
        EXPECT_NE(chunk["uncompressedCrc"].u64(), 0U);
        EXPECT_EQ(chunk["compression"].str(), compression);
        EXPECT_EQ(index["compression"].str(), compression);
        EXPECT_EQ(index["compressedSize"].u64(), chunk["compressedSize"].u64());
        EXPECT_EQ(index["uncompressedSize"].u64(), chunk["uncompressedSize"].u64());
        // Without compression the stored records are the records themselves, so both sizes must
        // agree.
        if (w.options.compression == Compression::kNone) {
            EXPECT_EQ(chunk["compressedSize"].u64(), chunk["uncompressedSize"].u64());
        }
        // Chunks follow one another, each followed by its message indexes.
        EXPECT_GE(index["chunkStartOffset"].u64(), previous_end);
        // The end of this chunk plus its message index records, used as the floor for the next
        // chunk.
        previous_end = index["chunkStartOffset"].u64() + index["chunkLength"].u64() +
                       index["messageIndexLength"].u64();
        // The chunk record's length: 9 bytes of opcode and length, start and end times,
        // uncompressed size, the CRC, the compression string with its 4-byte length prefix, an
        // 8-byte records length, then the records. For a name of n characters the fixed part is 49
        // + n bytes.
        EXPECT_EQ(index["chunkLength"].u64(),
                  9 + 8 + 8 + 8 + 4 + 4 + compression.size() + 8 + chunk["compressedSize"].u64());
        std::set<std::string> indexed_channels;
        // Member names are channel ids, values are file offsets of that channel's message index
        // record.
        for (const auto& [channel, offset] : index["messageIndexOffsets"].members()) {
            indexed_channels.insert(channel);
            // Every message index must lie after its chunk record and before the next chunk, as
            // the layout above requires.
            EXPECT_GE(offset.u64(), index["chunkStartOffset"].u64() + index["chunkLength"].u64());
            EXPECT_LT(offset.u64(), previous_end);
        }
        // A chunk must have a message index for exactly the channels whose messages it holds, no
        // more.
        EXPECT_EQ(indexed_channels, channels);
        // A chunk with no messages must have no message indexes at all.
        EXPECT_EQ(index["messageIndexLength"].u64() > 0, !channels.empty());
        compressed_total += chunk["compressedSize"].u64();
        uncompressed_total += chunk["uncompressedSize"].u64();
    }
    std::uint64_t message_records = 0;
    for (const WrittenMessage& m : w.messages) {
        // Each message record takes 31 bytes besides its payload: 9 for opcode and record length,
        // 2 for channel id, 4 for sequence and 8 each for log and publish time.
        message_records += 31 + m.data.size();
    }
    if (!chunks.items().empty()) {
        // The chunks also carry schema and channel records, so their uncompressed sizes must
        // strictly exceed the message records alone.
        EXPECT_GT(uncompressed_total, message_records);  // the messages, schemas and channels
    }
    if (w.options.compression != Compression::kNone && !w.messages.empty()) {
        // Compression must save more than a quarter; the recording's repeating payload bytes are
        // built to allow this.
        EXPECT_LT(compressed_total, uncompressed_total * 3 / 4);
    }
}

// Each channel's message index entries, in file order, are the log times of its messages.
void expect_message_indexes(const Json& stream, const Written& w) {
    // Keyed by channel id; a channel gets an entry only when one of its index records has entries.
    std::map<std::uint64_t, std::vector<std::string>> indexed;
    for (const Json& index : stream["messageIndexes"].items()) {
        for (const Json& entry : index["records"].items()) {
            // entry[0] is the log time of one indexed message, as printed text.
            indexed[index["channelId"].u64()].push_back(entry[0].str());
        }
    }
    std::map<std::uint64_t, std::vector<std::string>> written;
    for (const WrittenMessage& m : w.messages) {
        // Channels without messages never appear here, so /idle is absent from both maps.
        written[m.channel].push_back(std::to_string(m.log_time));
    }
    // Channels present on one side only show up here, since the loop below looks up just the
    // written ones.
    EXPECT_EQ(indexed.size(), written.size());
    for (const auto& [channel, times] : written) {
        // The order within each channel is file order, not time order, so times that jump
        // backwards must stay where they were written.
        expect_same_lines(times, indexed[channel], "index of channel " + std::to_string(channel));
    }
}

// Checks the summary offset records: one per group present, none for empty groups, each naming the
// right record type and count.
void expect_summary_groups(const Json& indexed, const Written& w, std::size_t chunk_count) {
    // Opcode, record type, records expected in the group.
    const std::vector<std::tuple<std::uint64_t, std::string, std::size_t>> groups = {
        {0x03, "Schema", w.schemas.size()},
        {0x04, "Channel", w.channels.size()},
        {0x0B, "Statistics", 1},
        {0x08, "ChunkIndex", chunk_count},
        {0x0D, "MetadataIndex", w.metadata.size()},
    };
    // Keyed by group opcode; a duplicate opcode overwrites the earlier one and then surfaces in
    // the count check at the end.
    std::map<std::uint64_t, const Json*> offsets;
    for (const Json& offset : indexed["summaryOffsets"].items()) {
        offsets[offset["groupOpcode"].u64()] = &offset;
    }
    std::size_t present = 0;
    for (const auto& [opcode, type, count] : groups) {
        SCOPED_TRACE(type);
        // An empty group, such as metadata indexes in a file without metadata, must have no
        // summary offset at all.
        if (count == 0) {
            EXPECT_EQ(offsets.count(opcode), 0U);
            continue;
        }
        ++present;
        ASSERT_EQ(offsets.count(opcode), 1U);
        const Json& offset = *offsets[opcode];
        // bytesLeft 0 means the reader consumed exactly the bytes the offset record gives for the
        // group.
        EXPECT_EQ(offset["bytesLeft"].u64(), 0U);
        ASSERT_EQ(offset["types"].size(), count);
        for (const Json& read_type : offset["types"].items()) {
            EXPECT_EQ(read_type.str(), type);
        }
    }
    // No offsets beyond the expected groups may be present.
    EXPECT_EQ(offsets.size(), present);
}

// Everything written must come back from both readers, and the indexes must describe it.
void expect_read_as_written(const Json& doc, const Written& w) {
    // The script's output holds one object per reader; "error" appears only when a reader rejected
    // the file.
    const Json& indexed = doc["indexed"];
    const Json& stream = doc["stream"];
    // The streamed message indexes the missing "error" member only when the assertion fails, so
    // this lookup never throws on a good file.
    ASSERT_FALSE(indexed.has("error")) << "indexed reader: " << indexed["error"].str();
    ASSERT_FALSE(stream.has("error")) << "stream reader: " << stream["error"].str();

    // Both readers must report the header's profile and library as set in the options.
    for (const Json* header : {&indexed["header"], &stream["header"]}) {
        EXPECT_EQ((*header)["profile"].str(), w.options.profile);
        EXPECT_EQ((*header)["library"].str(), w.options.library);
    }

    // The summary repeats the schemas and channels that the data section holds.
    expect_same_lines(schema_lines(w), schema_lines(indexed["schemas"]), "indexed schema");
    // The stream reader meets each schema and channel twice, once in the data section and once in
    // the summary, so the expected list is the written list followed by itself.
    const auto twice = [](std::vector<std::string> lines) {
        const std::size_t count = lines.size();
        for (std::size_t i = 0; i < count; ++i) {
            lines.push_back(lines[i]);
        }
        return lines;
    };
    expect_same_lines(twice(schema_lines(w)), schema_lines(stream["schemas"]), "streamed schema");
    expect_same_lines(channel_lines(w), channel_lines(indexed["channels"]), "indexed channel");
    expect_same_lines(twice(channel_lines(w)), channel_lines(stream["channels"]),
                      "streamed channel");

    // The stream yields messages in file order, which is the order they were written.
    std::vector<std::string> expected;
    for (const WrittenMessage& m : w.messages) {
        expected.push_back(message_line(m));
    }
    std::vector<std::string> actual;
    for (const Json& m : stream["messages"].items()) {
        actual.push_back(message_line(m));
    }
    expect_same_lines(expected, actual, "streamed message");

    // By index they come in log time order: the same messages, sorted.
    std::vector<std::uint64_t> times;
    actual.clear();
    for (const Json& m : indexed["messages"].items()) {
        actual.push_back(message_line(m));
        times.push_back(m["logTime"].u64());
    }
    // Indexed reading must come out in non-decreasing log time.
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    // Messages with equal times may come in any order, so both lists are compared as sorted sets
    // of whole lines.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    expect_same_lines(expected, actual, "indexed message (sorted)");

    expect_same_lines(metadata_lines(w), metadata_lines(indexed["metadata"]), "indexed metadata");
    expect_same_lines(metadata_lines(w), metadata_lines(stream["metadata"]), "streamed metadata");
    // The metadata index names must come in written order.
    std::vector<std::string> names;
    for (const WrittenMetadata& m : w.metadata) {
        names.push_back(m.name);
    }
    std::vector<std::string> indexed_names;
    for (const Json& m : indexed["metadataIndexes"].items()) {
        indexed_names.push_back(m["name"].str());
    }
    EXPECT_EQ(indexed_names, names);

    // The stream reader's chunk count serves as the expected count for both statistics records and
    // the summary groups.
    const std::size_t chunk_count = stream["chunks"].size();
    {
        SCOPED_TRACE("indexed statistics");
        expect_statistics(indexed["statistics"], w, chunk_count);
    }
    {
        SCOPED_TRACE("streamed statistics");
        expect_statistics(stream["statistics"], w, chunk_count);
    }
    expect_chunks(indexed, stream, w);
    expect_message_indexes(stream, w);
    expect_summary_groups(indexed, w, chunk_count);

    // Real checksums: the data section's as the reader computes it over the file's bytes; the
    // summary's was verified by the indexed reader when it opened the file.
    EXPECT_NE(indexed["dataSectionCrc"].u64(), 0U);
    // The CRC stored in the file must equal the one the reader computed itself over the data
    // section's bytes.
    EXPECT_EQ(indexed["dataSectionCrc"].u64(), indexed["dataSectionCrcOfBytes"].u64());
    // Both readers must find the same stored data section CRC.
    EXPECT_EQ(stream["dataSectionCrc"].u64(), indexed["dataSectionCrc"].u64());
    EXPECT_NE(indexed["footer"]["summaryCrc"].u64(), 0U);
    // The stream reader must have reached the end of the file, not stopped early.
    EXPECT_TRUE(stream["done"].boolean());
}

// One round-trip configuration: the compression, the chunk size, how many messages to write and
// how many chunks the file must at least have.
struct RoundTripCase {
    const char* name;
    Compression compression;
    std::size_t chunk_size;
    std::size_t message_count;
    std::size_t minimum_chunks;
};

// gtest uses this to print a case in failure messages; the name alone identifies it.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

// Parameterised by RoundTripCase; each instance writes and reads back its own recording.
class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, BothReadersReadBackEverythingWritten) {
    // GetParam returns the case of this instantiation; the instantiation below supplies five.
    const RoundTripCase& c = GetParam();
    TempDir dir;
    WriterOptions options;
    options.profile = "ros2";
    options.library = "orvex_mcap test";
    options.compression = c.compression;
    options.chunk_size = c.chunk_size;
    const std::string path = dir.file("recording.mcap");
    const Written written = write_recording(path, options, c.message_count);
    const Json doc = read_back(path);
    // The script reports the size it read, which must be the whole file.
    EXPECT_EQ(doc["size"].u64(), std::filesystem::file_size(path));
    expect_read_as_written(doc, written);
    // A lower bound on chunks, so small chunk sizes really split the file into many chunks.
    EXPECT_GE(doc["stream"]["chunks"].size(), c.minimum_chunks);
}

// With chunk_size 1 every message closes its chunk, so 300 messages need at least 300 chunks; the
// last lambda turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Compressions, RoundTrip,
    ::testing::Values(RoundTripCase{"none", Compression::kNone, 32 * kKiB, 3000, 20},
                      RoundTripCase{"zstd", Compression::kZstd, 32 * kKiB, 3000, 20},
                      RoundTripCase{"lz4", Compression::kLz4, 32 * kKiB, 3000, 20},
                      // The default chunk size: everything in one or two chunks.
                      RoundTripCase{"zstd_default_chunks", Compression::kZstd,
                                    WriterOptions::kDefaultChunkSize, 3000, 1},
                      // A chunk per message.
                      RoundTripCase{"lz4_chunk_per_message", Compression::kLz4, 1, 300, 300}),
    [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

// Files with no messages are complete files too.
TEST(McapWriterEdges, FilesWithoutMessagesAreReadable) {
    // Both files go into one folder under different names.
    TempDir dir;
    for (const bool with_channels : {false, true}) {
        SCOPED_TRACE(with_channels ? "channels, no messages" : "nothing at all");
        const std::string path = dir.file(with_channels ? "channels.mcap" : "empty.mcap");
        // Left at defaults except compression, so the defaults for profile and library are what
        // the header must show.
        Written written;
        written.options.compression = Compression::kZstd;
        const int fd = open_for_writing(path);
        {
            McapWriter writer(fd, path, written.options);
            Recorder add(writer, written);
            // Without channels the writer gets no records at all before finish.
            if (with_channels) {
                const std::uint16_t schema = add.schema("std_msgs/msg/String", "ros2msg", "x\n");
                add.channel("/quiet", "cdr", schema, {{"offered_qos_profiles", kQosYaml}});
            }
            writer.finish();
        }
        // ASSERT, since read_back needs the file fully closed.
        ASSERT_EQ(::close(fd), 0);
        const Json doc = read_back(path);
        // Checks the same rules as the round trip: zero message counts, zero start and end times,
        // and no summary groups for the empty record types.
        expect_read_as_written(doc, written);
        // Schema and channel records travel in a chunk of their own, without messages.
        EXPECT_EQ(doc["stream"]["chunks"].size(), with_channels ? 1U : 0U);
    }
}

// The chunk CRCs are real: a changed byte inside a chunk is refused by both readers.
class Damaged : public ::testing::TestWithParam<Compression> {};

// Writes a recording with at least three chunks, flips one bit inside the second chunk's records,
// and expects both readers to refuse the copy.
TEST_P(Damaged, ReadersRefuseAFlippedByteInAChunk) {
    TempDir dir;
    WriterOptions options;
    options.compression = GetParam();
    // 16 KiB chunks with 400 messages give several chunks to pick from.
    options.chunk_size = 16 * kKiB;
    const std::string path = dir.file("good.mcap");
    write_recording(path, options, 400);
    const Json good = read_back(path);
    ASSERT_FALSE(good["indexed"].has("error"));
    // Three or more chunks ensure chunk 1 is neither the first nor the last.
    ASSERT_GE(good["indexed"]["chunkIndexes"].size(), 3U);

    // The middle of the second chunk's records.
    const Json& chunk = good["indexed"]["chunkIndexes"][1];
    // The chunk's records are its last compressedSize bytes, ending at this offset.
    const std::uint64_t records_end = chunk["chunkStartOffset"].u64() + chunk["chunkLength"].u64();
    // Halfway back from the end of the records, so the flipped byte lies in the middle of the
    // stored records and not in the chunk's header fields.
    const std::uint64_t at = records_end - chunk["compressedSize"].u64() / 2;
    std::string file = read_file(path);
    // XOR with 0x10 changes exactly one bit of that byte.
    file[at] = static_cast<char>(file[at] ^ 0x10);
    const std::string damaged = dir.file("damaged.mcap");
    write_file(damaged, file);

    const Json doc = read_back(damaged);
    ASSERT_TRUE(doc["indexed"].has("error"));
    ASSERT_TRUE(doc["stream"].has("error"));
    // A damaged compressed stream may already fail to decompress, with some other message, so the
    // wording is checked only for stored chunks.
    if (GetParam() == Compression::kNone) {
        // Stored records can only be caught by their CRC.
        EXPECT_NE(doc["indexed"]["error"].str().find("CRC"), std::string::npos)
            << doc["indexed"]["error"].str();
        EXPECT_NE(doc["stream"]["error"].str().find("CRC"), std::string::npos)
            << doc["stream"]["error"].str();
    }
}

// Runs the damage test once for each compression.
INSTANTIATE_TEST_SUITE_P(Compressions, Damaged,
                         ::testing::Values(Compression::kNone, Compression::kZstd,
                                           Compression::kLz4),
                         [](const ::testing::TestParamInfo<Compression>& info) {
                             // Test names may not be empty, so an empty compression name is
                             // spelled "none".
                             const std::string_view name = compression_name(info.param);
                             return name.empty() ? std::string("none") : std::string(name);
                         });

// Flips a bit in the first chunk index record of the summary and expects the indexed reader to
// reject the file by its summary CRC.
TEST(McapWriterEdges, SummaryCrcCatchesAChangedIndex) {
    TempDir dir;
    WriterOptions options;
    options.chunk_size = 16 * kKiB;
    const std::string path = dir.file("good.mcap");
    write_recording(path, options, 400);
    const Json good = read_back(path);
    ASSERT_FALSE(good["indexed"].has("error"));
    // A chunk index's start time, one bit later: still a plausible file, but not this one.
    std::uint64_t chunk_indexes_start = 0;
    // Finds where the chunk index group starts from the summary offset records.
    for (const Json& offset : good["indexed"]["summaryOffsets"].items()) {
        if (offset["groupOpcode"].u64() == 0x08) {
            chunk_indexes_start = offset["groupStart"].u64();
        }
    }
    // Zero means the group was not found; no group can start at offset 0, where the file's magic
    // sits.
    ASSERT_NE(chunk_indexes_start, 0U);
    std::string file = read_file(path);
    // Offset 9 skips the record's 1-byte opcode and 8-byte length and lands on the first byte of
    // its message start time; flipping bit 0 moves that time by one.
    file[chunk_indexes_start + 9] = static_cast<char>(file[chunk_indexes_start + 9] ^ 0x01);
    const std::string damaged = dir.file("damaged.mcap");
    write_file(damaged, file);
    const Json doc = read_back(damaged);
    ASSERT_TRUE(doc["indexed"].has("error"));
    EXPECT_NE(doc["indexed"]["error"].str().find("summary CRC"), std::string::npos)
        << doc["indexed"]["error"].str();
}

// A file cut short anywhere, as by a crash before finish(), is refused by both readers.
TEST(McapWriterEdges, ReadersRefuseATruncatedFile) {
    // Writes one good file and cuts copies of it at four points, from inside the first chunk to
    // one byte short.
    TempDir dir;
    WriterOptions options;
    options.chunk_size = 16 * kKiB;
    const std::string path = dir.file("good.mcap");
    write_recording(path, options, 400);
    const Json good = read_back(path);
    ASSERT_FALSE(good["indexed"].has("error"));
    const std::string file = read_file(path);
    // The cut points are computed from the good file's own index and footer offsets.
    const Json& first_chunk = good["indexed"]["chunkIndexes"][0];
    const std::uint64_t data_end = good["indexed"]["dataEndOffset"].u64();
    const std::uint64_t summary_start = good["indexed"]["footer"]["summaryStart"].u64();
    // Each pair names the cut for the trace and gives how many bytes of the file to keep.
    const std::vector<std::pair<const char*, std::uint64_t>> cuts = {
        {"inside the first chunk",
         first_chunk["chunkStartOffset"].u64() + first_chunk["chunkLength"].u64() / 2},
        {"before the data end", data_end},
        {"inside the summary", (summary_start + file.size()) / 2},
        {"one byte short", file.size() - 1},
    };
    // The same cut.mcap path is rewritten for each case.
    for (const auto& [where, length] : cuts) {
        SCOPED_TRACE(where);
        const std::string cut = dir.file("cut.mcap");
        // substr keeps the first length bytes, as a crash after writing them would leave.
        write_file(cut, file.substr(0, length));
        const Json doc = read_back(cut);
        EXPECT_TRUE(doc["indexed"].has("error"));
        EXPECT_TRUE(doc["stream"].has("error"));
    }
}

// The writer's sink interface carries exactly the bytes an fd receives.
class MemorySink final : public ByteSink {
public:
    // Appends each piece in order, so the string ends up holding the stream exactly as the writer
    // emitted it.
    void write(const ConstBytes* pieces, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            bytes.append(reinterpret_cast<const char*>(pieces[i].data), pieces[i].size);
        }
    }
    // Public so the test can compare it with the file afterwards.
    std::string bytes;
};

// Writes the same recording once to a file and once to a MemorySink, then compares the bytes.
TEST(McapWriterSinks, AnyByteSinkGetsTheSameBytesAsAFile) {
    TempDir dir;
    WriterOptions options;
    options.compression = Compression::kLz4;
    options.chunk_size = 4096;
    const std::string path = dir.file("file.mcap");
    // Written with 4 KiB LZ4 chunks, so the comparison covers many compressed chunks.
    const Written written = write_recording(path, options, 200);

    MemorySink sink;
    {
        // This constructor takes a sink instead of an fd and a path.
        McapWriter writer(sink, options);
        // The same calls, replayed in the same order.
        Written replayed;
        // Replays into a second record, so the Recorder paths, including begin_message, are the
        // same as when the file was written.
        Recorder add(writer, replayed);
        std::size_t next_message = 0;
        std::size_t next_metadata = 0;
        // Replays the next metadata record in the written order: "recording", then "midway", then
        // "rosbag2".
        const auto replay_metadata = [&] {
            add.metadata(written.metadata[next_metadata].name, written.metadata[next_metadata].map);
            ++next_metadata;
        };
        for (const WrittenSchema& schema : written.schemas) {
            // The ids come out as before only because the writer gets the schemas in the same
            // order.
            add.schema(schema.name, schema.encoding, schema.data);
        }
        // All channels but the last; the last is /late, which write_recording added halfway
        // through the messages.
        for (std::size_t c = 0; c + 1 < written.channels.size(); ++c) {
            add.channel(written.channels[c].topic, written.channels[c].encoding,
                        written.channels[c].schema_id, written.channels[c].metadata);
        }
        // The first metadata record, written before any message as in write_recording.
        replay_metadata();
        for (; next_message < written.messages.size(); ++next_message) {
            // The same midpoint as write_recording, so the late channel and the "midway" record
            // come before the same message.
            if (next_message == written.messages.size() / 2) {
                const WrittenChannel& late = written.channels.back();
                add.channel(late.topic, late.encoding, late.schema_id, late.metadata);
                replay_metadata();
            }
            // Odd messages go through begin_message again, matching the original path choice per
            // message.
            add.message(written.messages[next_message], next_message % 2 == 1);
        }
        // The last metadata record, after every message, then finish.
        replay_metadata();
        writer.finish();
    }
    // Byte-for-byte equality: the writer's output depends only on the calls made, not on the kind
    // of sink.
    EXPECT_EQ(sink.bytes, read_file(path));
}

// Write failures surface as exceptions with the errno and the file's name, and nothing is
// written past one: the writer refuses every further call.
TEST(McapWriterSinks, DiskFullAtTheStartIsReported) {
    // Every write to /dev/full fails with ENOSPC.
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    try {
        // The constructor itself must throw, so the writer writes to its descriptor already while
        // being constructed.
        McapWriter writer(fd, "/dev/full", WriterOptions{});
        // Reached only if the constructor returned without an error.
        ADD_FAILURE() << "no error for a full device";
    } catch (const std::system_error& error) {
        // The error must carry the errno from the failed write.
        EXPECT_EQ(error.code().value(), ENOSPC);
        // The message must name the path given to the constructor.
        EXPECT_NE(std::string(error.what()).find("/dev/full"), std::string::npos) << error.what();
    }
    ::close(fd);
}

// Limits the size of the files this process writes, until lifted or destroyed. The kernel
// refuses writes past the limit with EFBIG, as a full disk refuses them with ENOSPC; the signal
// it would also send is ignored meanwhile.
class FileSizeLimit {
public:
    // Lowers the soft file-size limit to bytes; the hard limit stays as it was, so lift can raise
    // the soft limit back.
    explicit FileSizeLimit(rlim_t bytes) {
        if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) {
            throw std::system_error(errno, std::generic_category(), "getrlimit");
        }
        // Exceeding the limit also raises SIGXFSZ, whose default action ends the process; ignoring
        // it lets the failing write return EFBIG.
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        // Only rlim_cur changes; rlim_max is copied from saved_.
        limited.rlim_cur = bytes;
        if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) {
            throw std::system_error(errno, std::generic_category(), "setrlimit");
        }
        // Set only after both calls succeeded, so lift undoes nothing that was not done.
        active_ = true;
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    FileSizeLimit(FileSizeLimit&&) = delete;
    FileSizeLimit& operator=(FileSizeLimit&&) = delete;
    // Restores the limit and the handler even when a test fails or throws.
    ~FileSizeLimit() { lift(); }
    // Safe to call more than once: active_ makes later calls do nothing.
    void lift() {
        if (active_) {
            ::setrlimit(RLIMIT_FSIZE, &saved_);
            std::signal(SIGXFSZ, saved_handler_);
            active_ = false;
        }
    }

private:
    // The limits in force before the constructor ran.
    rlimit saved_{};
    // The SIGXFSZ handler that was installed before, put back by lift.
    void (*saved_handler_)(int) = nullptr;
    bool active_ = false;
};

// Writes 300-byte messages under a 100 KiB file limit until a write fails, then checks the error,
// that the writer stops, and that the file is refused.
TEST(McapWriterSinks, FileSizeLimitMidwayIsReportedAndStopsTheWriter) {
    TempDir dir;
    const std::string path = dir.file("limited.mcap");
    // The limit takes effect from here for every file this process writes, until lifted.
    FileSizeLimit limit(100 * kKiB);

    const int fd = open_for_writing(path);
    std::size_t messages_accepted = 0;
    std::string failure;
    int failure_errno = 0;
    {
        WriterOptions options;
        options.compression = Compression::kNone;
        options.chunk_size = 16 * kKiB;
        // Uncompressed 16 KiB chunks make the file grow in steps of about one chunk.
        McapWriter writer(fd, path, options);
        // A channel without schema, id 0.
        const std::uint16_t channel = writer.add_channel("/t", "x-raw", 0);
        const std::string payload(300, 'p');
        try {
            // 10,000 messages of 331 bytes would be over 3 MB, so the limit must be reached long
            // before the loop ends.
            for (std::uint32_t i = 0; i < 10'000; ++i) {
                writer.write_message(channel, i, i, i, bytes(payload), payload.size());
                // Counts only calls that returned, so it stops at the message whose write hit the
                // limit.
                ++messages_accepted;
            }
            // Not expected to run; if the limit were never hit, failure_errno stays 0 and the
            // check below fails.
            writer.finish();
        } catch (const std::system_error& error) {
            failure = error.what();
            failure_errno = error.code().value();
        }
        // After one failed write the writer refuses further messages with a logic_error, so
        // nothing is written past the failure.
        EXPECT_THROW(writer.write_message(channel, 0, 0, 0, bytes(payload), payload.size()),
                     std::logic_error);
        // finish is refused as well, so a file is never completed after a write error.
        EXPECT_THROW(writer.finish(), std::logic_error);
    }
    ::close(fd);
    // Resource limits pass to child processes, so the limit is lifted before the reader script is
    // started.
    limit.lift();

    EXPECT_EQ(failure_errno, EFBIG) << failure;
    EXPECT_NE(failure.find(path), std::string::npos) << failure;
    // It failed when a chunk went out near the limit, not at once and not never.
    EXPECT_GT(messages_accepted * 330, 80U * 1024);
    EXPECT_LT(messages_accepted * 330, 140U * 1024);
    // The file was never finished, so both readers must reject it.
    const Json doc = read_back(path);
    EXPECT_TRUE(doc["indexed"].has("error"));
    EXPECT_TRUE(doc["stream"].has("error"));
}

// Calls that cannot be honoured throw instead of writing a broken file.
TEST(McapWriterEdges, InvalidCallsThrow) {
    // One invalid call, and the kind of exception it must raise.
    struct Case {
        const char* name;
        // Receives a writer that already has one schema and one channel, and that channel's id.
        std::function<void(McapWriter&, std::uint16_t channel)> call;
        bool invalid_argument;  // else a logic error about the order of calls
    };
    // A payload of 4 bytes, used by the message cases.
    const std::uint8_t payload[4] = {1, 2, 3, 4};
    // Each case gets a fresh writer, since some finish it or leave a message open.
    const std::vector<Case> cases = {
        {"message on channel 0",
         [&](McapWriter& w, std::uint16_t) { w.write_message(0, 0, 0, 0, payload, 4); }, true},
        {"message on a channel never added",
         [&](McapWriter& w, std::uint16_t c) { w.write_message(c + 1, 0, 0, 0, payload, 4); },
         true},
        {"channel with a schema never added",
         [](McapWriter& w, std::uint16_t) { w.add_channel("/x", "cdr", 2); }, true},
        {"end_message without begin_message", [](McapWriter& w, std::uint16_t) { w.end_message(); },
         false},
        {"schema inside a message",
         [](McapWriter& w, std::uint16_t c) {
             // Opens a message and leaves it open, so adding a schema comes in the middle of it.
             w.begin_message(c, 0, 0, 0, 4);
             w.add_schema("a", "b", "c");
         },
         false},
        {"message after finish",
         [&](McapWriter& w, std::uint16_t c) {
             // After finish any message must be refused.
             w.finish();
             w.write_message(c, 0, 0, 0, payload, 4);
         },
         false},
        {"finish twice",
         [](McapWriter& w, std::uint16_t) {
             // The second finish must be refused.
             w.finish();
             w.finish();
         },
         false},
    };
    // Writes to /dev/null always succeed, so only the invalid calls can throw.
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A writer per case on the shared descriptor; whatever the cases write is discarded.
        McapWriter writer(fd, "/dev/null", WriterOptions{});
        // Empty schema data is valid; the setup needs only a schema id for the channel.
        const std::uint16_t schema = writer.add_schema("s", "x-s", "");
        const std::uint16_t channel = writer.add_channel("/c", "x-c", schema);
        // Any exception type other than these two escapes and fails the test.
        try {
            c.call(writer, channel);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument&) {
            EXPECT_TRUE(c.invalid_argument);
        } catch (const std::logic_error&) {
            EXPECT_FALSE(c.invalid_argument);
        }
    }
    ::close(fd);
}

// Steady-state writing allocates nothing per message: after the first chunks the buffers
// have their working size, and only the summary's growing lists may still allocate, rarely.
TEST(McapWriterSinks, MessagesDoNotAllocateOnceBuffersHaveGrown) {
    // Output goes to /dev/null, so only the writer's own work is measured.
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Each compression has its own buffers, so each is checked separately.
    for (const Compression compression :
         {Compression::kNone, Compression::kZstd, Compression::kLz4}) {
        SCOPED_TRACE(std::string(compression_name(compression)));
        WriterOptions options;
        options.compression = compression;
        options.chunk_size = 64 * kKiB;
        // A fresh writer per compression, with 64 KiB chunks.
        McapWriter writer(fd, "/dev/null", options);
        const std::uint16_t a = writer.add_channel("/a", "x-raw", 0);
        const std::uint16_t b = writer.add_channel("/b", "x-raw", 0);
        std::string payload(300, 'q');
        // Changes one payload byte per message so the data varies, and sends every third message
        // to channel b.
        const auto write = [&](std::uint32_t i) {
            payload[i % payload.size()] = static_cast<char>(i);
            // The log times move around within 1000 to 5999: for i = 1 the time is 1000 + 7919 %
            // 5000 = 3919.
            writer.write_message(i % 3 == 0 ? b : a, i, 1000 + (i * 7919U) % 5000, i,
                                 bytes(payload), payload.size());
        };
        std::uint32_t i = 0;
        // 2000 warm-up messages let every buffer reach its working size before counting starts.
        for (; i < 2000; ++i) {
            write(i);
        }
        // Chunks written during warm-up are subtracted, so only chunks completed while counting
        // are compared.
        const std::uint32_t chunks_before = writer.chunk_count();
        // Only allocations between start and stop are counted.
        test::start_counting_allocations();
        // 20,000 counted messages of 300-byte payloads, about 6 MiB of message data.
        for (; i < 22'000; ++i) {
            write(i);
        }
        const std::size_t allocations = test::stop_counting_allocations();
        const std::uint32_t chunks = writer.chunk_count() - chunks_before;
        // Makes sure enough chunks were written for the per-chunk bound below to mean something.
        EXPECT_GE(chunks, 90U);
        // Fewer allocations than chunks: on average less than one per chunk, and none per message.
        EXPECT_LT(allocations, chunks) << "in " << chunks << " chunks";
        writer.finish();
    }
    ::close(fd);
}

// The checksum against the standard check value, and combining against computing.
TEST(Crc32, MatchesTheCheckValueAndCombinesLikeOneRun) {
    // The CRC of the nine ASCII digits must equal the standard CRC-32 check value; 0 is the start
    // value for a new checksum.
    EXPECT_EQ(crc32_update(0, bytes("123456789"), 9), 0xCBF43926U);
    // A null pointer with zero length must be accepted and leave the CRC unchanged.
    EXPECT_EQ(crc32_update(0, nullptr, 0), 0U);
    Random random(7);
    // A length that is not a multiple of 8 or of 4096, so every tail path is reached.
    std::string data(100'003, '\0');
    for (char& c : data) {
        c = static_cast<char>(random.next());
    }
    const std::uint32_t whole = crc32_update(0, bytes(data), data.size());
    // Splits include both ends, 0 and the full length, where one part is empty.
    for (const std::size_t split : {0UL, 1UL, 7UL, 8UL, 9UL, 4096UL, 99'999UL, 100'003UL}) {
        SCOPED_TRACE(split);
        const std::uint32_t first = crc32_update(0, bytes(data), split);
        // Continuing from the first part's CRC over the rest must equal the CRC of the whole.
        EXPECT_EQ(crc32_update(first, bytes(data) + split, data.size() - split), whole);
        const std::uint32_t second = crc32_update(0, bytes(data) + split, data.size() - split);
        // Combining two separately computed CRCs needs the length of the second part; the result
        // must again equal the whole.
        EXPECT_EQ(crc32_combine(first, second, data.size() - split), whole);
    }
}

// The fast paths (carry-less multiplication where the processor has it, interleaved tables)
// against the definition, one bit at a time: every length around their block sizes and
// thresholds, unaligned starts, and running CRCs to continue from.
TEST(Crc32, FastPathsMatchTheBitwiseDefinition) {
    // The reference implementation: one bit at a time, with no tables or special instructions.
    const auto bitwise = [](std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
        // The running CRC is inverted on entry and again on exit, so a finished CRC can be passed
        // in to continue, as crc32_update does.
        std::uint32_t c = ~crc;
        for (std::size_t i = 0; i < size; ++i) {
            c ^= data[i];
            for (int bit = 0; bit < 8; ++bit) {
                // Shifts one bit out; when that bit was set, the polynomial constant is XORed in.
                c = (c & 1U) != 0 ? (c >> 1) ^ 0xEDB88320U : c >> 1;
            }
        }
        return ~c;
    };
    // A seed of its own, so this data is independent of the other CRC test.
    Random random(11);
    std::string data(20'000, '\0');
    for (char& c : data) {
        c = static_cast<char>(random.next());
    }
    // Lengths just around 4 KiB, 8 KiB and 16 KiB, and one near the end of the buffer; the loop
    // below adds every length from 0 to 200.
    std::vector<std::size_t> sizes = {4095, 4096, 4097, 8191, 8192, 8200, 16'385, 19'990};
    for (std::size_t size = 0; size <= 200; ++size) {
        sizes.push_back(size);
    }
    for (const std::size_t size : sizes) {
        // Offsets 1 and 7 start reads at unaligned addresses; the largest length plus offset stays
        // within the 20,000 bytes.
        for (const std::size_t offset : {0UL, 1UL, 7UL}) {
            // Zero, all ones and an arbitrary value as starting CRCs.
            for (const std::uint32_t crc : {0U, 0xFFFFFFFFU, 0x2144DF1CU}) {
                const std::uint8_t* at = bytes(data) + offset;
                // ASSERT stops at the first mismatch rather than repeating it across the thousands
                // of combinations.
                ASSERT_EQ(crc32_update(crc, at, size), bitwise(crc, at, size))
                    << "size " << size << ", offset " << offset << ", crc " << crc;
            }
        }
    }
}

}  // namespace
}  // namespace orvex::mcap
