/*
 * Implements the two writers behind make_recording_writer: a ROS 1 bag, and an MCAP file in ROS 1
 * or ROS 2 encoding. Each writer registers a topic's connection or channel on the topic's first
 * message, in an array indexed by topic. Each one also writes the header sequence number into ROS
 * 1 serialisations. The MCAP writer keeps per-channel counts and the first and last message times,
 * so that close() can add a rosbag2 metadata record under the ROS 2 profile. bytes_pending
 * includes an upper bound on the size of that record.
 */
#include "convert/recording.h"

#include <sstream>
#include <type_traits>
#include <utility>

#include "cdr/cdr_messages.h"
#include "cdr/ros2_types.h"
#include "solution/ros2_qos.h"

namespace orvex {
namespace {

// Recorded on every bag connection and on every ROS 1 MCAP channel.
constexpr const char* kCallerId = "/orvex_raw2bag";

// Writes the header's sequence number, its first field, into a ROS 1 serialisation.
void number_header(std::uint8_t* data, std::uint32_t size, std::uint32_t sequence) {
    // Serialisations shorter than the four-byte field are left as serialize() wrote them.
    if (size < 4) {
        return;
    }
    // Little-endian: byte i takes bits 8i to 8i+7, so sequence 258 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<std::uint8_t>(sequence >> (8 * i));
    }
}

// Writes a ROS 1 bag through BagWriter, adding one connection per topic on first use.
class BagRecording final : public RecordingWriter {
public:
    BagRecording(int fd, const std::string& path, BagCompression compression,
                 const Settings& settings)
        : bag_(fd, path, compression), settings_(settings) {}

    void write(const TopicSpec& topic, const msg::Time& stamp, const MessageRef& message,
               std::uint32_t sequence) override {
        // An empty slot means the topic has no connection yet. The first message's datatype,
        // md5sum and definition fix the connection for every later message on that topic.
        std::optional<std::uint32_t>& connection = connections_[index_of(topic.id)];
        if (!connection) {
            connection = bag_.add_connection(topic_name(topic, settings_), message.datatype(),
                                             message.md5sum(), message.definition(), kCallerId,
                                             topic.latched);
        }
        const std::uint32_t size = message.serialized_length();
        const bool numbered = message.has_header();
        // The writer supplies a buffer of `size` bytes. The sequence is written after
        // serialisation so that it replaces the header's first field.
        bag_.write(*connection, stamp, size, [&](std::uint8_t* data) {
            message.serialize(data, size);
            if (numbered) {
                number_header(data, size, sequence);
            }
        });
    }
    void close() override { bag_.close(); }
    std::uint64_t bytes_written() const override { return bag_.bytes_written(); }
    std::uint64_t bytes_pending(double open_chunk_ratio) const override {
        return bag_.bytes_pending(open_chunk_ratio);
    }
    std::uint64_t chunk_bytes_in() const override { return bag_.chunk_bytes_in(); }
    std::uint64_t chunk_bytes_out() const override { return bag_.chunk_bytes_out(); }

private:
    BagWriter bag_;
    const Settings& settings_;
    std::array<std::optional<std::uint32_t>, kTopicCount> connections_{};
};

// A YAML scalar in double quotes, as yaml-cpp writes a string with line breaks.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Writes an MCAP file whose channels, schemas and message encoding follow the profile chosen in
// the format.
class McapRecording final : public RecordingWriter {
public:
    McapRecording(int fd, const std::string& path, const RecordingFormat& format,
                  const Settings& settings)
        : mcap_(fd, path, options_for(format)),
          path_(path),
          profile_(format.mcap_profile),
          settings_(settings) {}

    void write(const TopicSpec& topic, const msg::Time& stamp, const MessageRef& message,
               std::uint32_t sequence) override {
        Channel& channel = channels_[index_of(topic.id)];
        // An id of 0 marks a channel that has not been added yet.
        if (channel.id == 0) {
            add_channel(topic, message, channel);
        }
        // The receive stamp in nanoseconds serves as both the log time and the publish time.
        const std::uint64_t time = stamp.to_nsec();
        if (profile_ == McapProfile::kRos1) {
            const std::uint32_t size = message.serialized_length();
            // ROS 1 bytes are serialised straight into the writer's buffer between begin_message
            // and end_message. ROS 2 messages are serialised as CDR into payload_, which is
            // cleared and reused for each message.
            std::uint8_t* data = mcap_.begin_message(channel.id, sequence, time, time, size);
            message.serialize(data, size);
            if (message.has_header()) {
                number_header(data, size, sequence);
            }
            mcap_.end_message();
        } else {
            payload_.clear();
            message.visit([this](const auto& m) { cdr_serialize(m, payload_); });
            mcap_.write_message(channel.id, sequence, time, time, payload_.data(), payload_.size());
        }
        ++channel.count;
        // The extremes are taken over all messages, so stamps that arrive out of order still give
        // the right start and duration.
        if (!first_time_ || time < *first_time_) {
            first_time_ = time;
        }
        if (!last_time_ || time > *last_time_) {
            last_time_ = time;
        }
    }

    void close() override {
        // Only the ROS 2 profile gets the rosbag2 record, and it has to be added before finish()
        // ends the file.
        if (profile_ == McapProfile::kRos2) {
            mcap_.add_metadata("rosbag2", {{"serialized_metadata", serialized_metadata()}});
        }
        mcap_.finish();
    }
    std::uint64_t bytes_written() const override { return mcap_.bytes_written(); }
    std::uint64_t bytes_pending(double open_chunk_ratio) const override {
        // Adds the bound on the metadata record, which is not yet in the writer when this is
        // asked.
        return mcap_.bytes_pending(open_chunk_ratio) + metadata_bound_;
    }
    std::uint64_t chunk_bytes_in() const override { return mcap_.chunk_bytes_in(); }
    std::uint64_t chunk_bytes_out() const override { return mcap_.chunk_bytes_out(); }

private:
    struct Channel {
        std::uint16_t id = 0;
        const TopicSpec* topic = nullptr;
        std::string name;
        std::string type;
        std::uint64_t count = 0;
    };

    static mcap::WriterOptions options_for(const RecordingFormat& format) {
        mcap::WriterOptions options;
        options.profile = format.mcap_profile == McapProfile::kRos2 ? "ros2" : "ros1";
        options.library = "orvex_raw2bag";
        options.compression = format.mcap_compression;
        return options;
    }

    void add_channel(const TopicSpec& topic, const MessageRef& message, Channel& channel) {
        // Keeps the pointer that topic_spec returns for the id; serialized_metadata() uses it
        // again at close().
        channel.topic = &topic_spec(topic.id);
        channel.name = topic_name(topic, settings_);
        mcap::KeyValueMap metadata;
        std::string encoding;
        std::string schema_encoding;
        std::string definition;
        if (profile_ == McapProfile::kRos1) {
            channel.type = message.datatype();
            schema_encoding = "ros1msg";
            encoding = "ros1";
            definition = message.definition();
            metadata = {{"md5sum", message.md5sum()},
                        {"callerid", kCallerId},
                        {"latching", topic.latched ? "1" : "0"}};
        } else {
            // Picks the type name and definition that belong to the message's concrete type.
            const Ros2TypeInfo& info = message.visit([](const auto& m) -> const Ros2TypeInfo& {
                return ros2_type_info<std::decay_t<decltype(m)>>();
            });
            channel.type = std::string(info.name);
            schema_encoding = std::string(kRos2MsgSchemaEncoding);
            encoding = std::string(kCdrMessageEncoding);
            definition = std::string(info.definition);
            metadata = {{"offered_qos_profiles", offered_qos_profiles_yaml(topic, settings_)}};
        }
        // Schemas are shared by type name, so two topics of the same type get one schema.
        auto schema = schemas_.find(channel.type);
        if (schema == schemas_.end()) {
            schema = schemas_
                         .emplace(channel.type,
                                  mcap_.add_schema(channel.type, schema_encoding, definition))
                         .first;
        }
        channel.id = mcap_.add_channel(channel.name, encoding, schema->second, metadata);
        // Points into channels_, a fixed array, so the pointer stays valid for the writer's life.
        order_.push_back(&channel);
        if (profile_ == McapProfile::kRos2) {
            // The rosbag2 record that close() adds: as it reads now, with room for the counts
            // and times to grow to 20 digits each, and for the record and its index.
            constexpr std::uint64_t kDigits = 20;
            // Recomputed as each channel is added. With three channels, the margin is 20 × (2 × 3
            // + 8) = 280 digits, plus 256 bytes and the path's length, on top of the text's
            // current size.
            metadata_bound_ = serialized_metadata().size() + kDigits * (2 * order_.size() + 8) +
                              256 + path_.size();
        }
    }

    // The bag's description as rosbag2 writes it into its "rosbag2" metadata record.
    std::string serialized_metadata() const {
        // With no message written, both the start and the duration are 0.
        const std::uint64_t start = first_time_.value_or(0);
        const std::uint64_t duration = last_time_.value_or(0) - start;
        // The name after the last slash; with no slash, npos + 1 wraps to 0 and the whole path is
        // kept.
        const std::string file = path_.substr(path_.find_last_of('/') + 1);
        std::ostringstream yaml;
        yaml << "rosbag2_bagfile_information:\n"
             << "  version: 5\n"
             << "  storage_identifier: mcap\n"
             << "  duration:\n    nanoseconds: " << duration << '\n'
             << "  starting_time:\n    nanoseconds_since_epoch: " << start << '\n'
             << "  message_count: " << mcap_.message_count() << '\n'
             << "  topics_with_message_count:\n";
        // Topics are listed in the order their channels were added.
        for (const Channel* channel : order_) {
            yaml << "    - topic_metadata:\n"
                 << "        name: " << channel->name << '\n'
                 << "        type: " << channel->type << '\n'
                 << "        serialization_format: cdr\n"
                 << "        offered_qos_profiles: "
                 << quoted(offered_qos_profiles_yaml(*channel->topic, settings_)) << '\n'
                 << "      message_count: " << channel->count << '\n';
        }
        yaml << "  compression_format: \"\"\n"
             << "  compression_mode: \"\"\n"
             << "  relative_file_paths:\n    - " << file << '\n'
             << "  files:\n    - path: " << file << '\n'
             << "      starting_time:\n        nanoseconds_since_epoch: " << start << '\n'
             << "      duration:\n        nanoseconds: " << duration << '\n'
             << "      message_count: " << mcap_.message_count() << '\n';
        return yaml.str();
    }

    mcap::McapWriter mcap_;
    std::string path_;
    McapProfile profile_;
    const Settings& settings_;
    std::array<Channel, kTopicCount> channels_{};
    std::vector<const Channel*> order_;  // in the order they were added
    std::map<std::string, std::uint16_t> schemas_;
    std::vector<std::uint8_t> payload_;
    std::optional<std::uint64_t> first_time_;
    std::optional<std::uint64_t> last_time_;
    std::uint64_t metadata_bound_ = 0;  // at most, of the rosbag2 record that close() adds
};

}  // namespace

const char* extension_of(OutputFormat format) {
    return format == OutputFormat::kMcap ? ".mcap" : ".bag";
}

const char* format_name(OutputFormat format) {
    return format == OutputFormat::kMcap ? "MCAP" : "bag";
}

std::unique_ptr<RecordingWriter> make_recording_writer(const RecordingFormat& format, int fd,
                                                       const std::string& path,
                                                       const Settings& settings) {
    // Any format other than MCAP is written as a bag.
    if (format.format == OutputFormat::kMcap) {
        return std::make_unique<McapRecording>(fd, path, format, settings);
    }
    return std::make_unique<BagRecording>(fd, path, format.bag_compression, settings);
}

std::string offered_qos_profiles_yaml(const TopicSpec& topic, const Settings& settings) {
    const Ros2Qos qos = ros2_qos(topic, settings);
    // rmw's numbers: history keep-last 1, keep-all 2; reliability reliable 1, best effort 2;
    // durability transient-local 1, volatile 2; liveliness automatic 1. Durations not set are
    // infinite, as a publisher offers them.
    const int history = qos.history == Ros2History::kKeepAll ? 2 : 1;
    const int reliability = qos.reliability == Ros2Reliability::kReliable ? 1 : 2;
    const int durability = qos.durability == Ros2Durability::kTransientLocal ? 1 : 2;
    // The same block serves the three durations: each follows its key on a new line and ends with
    // a line break.
    constexpr const char* kInfinite = "\n    sec: 9223372036\n    nsec: 854775807\n";
    std::ostringstream yaml;
    // The depth is written as ros2_qos reports it, whatever the history kind.
    yaml << "- history: " << history << "\n  depth: " << qos.depth
         << "\n  reliability: " << reliability << "\n  durability: " << durability
         << "\n  deadline:" << kInfinite << "  lifespan:" << kInfinite << "  liveliness: 1\n"
         << "  liveliness_lease_duration:" << kInfinite
         << "  avoid_ros_namespace_conventions: false\n";
    return yaml.str();
}

}  // namespace orvex
