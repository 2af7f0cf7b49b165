#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mcap/chunk_compressor.h"
#include "mcap/mcap_writer.h"
#include "msg/time.h"
#include "rosbag1/bag_writer.h"
#include "settings/settings.h"
#include "solution/message_ref.h"
#include "solution/topics.h"

namespace orvex {

// The file formats the converter writes messages into.
enum class OutputFormat { kBag, kMcap };

// How an MCAP file encodes its messages: as ROS 2 records them (CDR, ros2msg schemas), or in
// ROS 1's own encoding (the bag's bytes, ros1msg schemas).
enum class McapProfile { kRos2, kRos1 };

// Everything that says how one output file is written.
struct RecordingFormat {
    OutputFormat format = OutputFormat::kBag;
    BagCompression bag_compression = BagCompression::kNone;
    mcap::Compression mcap_compression = mcap::Compression::kZstd;
    McapProfile mcap_profile = McapProfile::kRos2;
};

// The file's extension, ".bag" or ".mcap".
const char* extension_of(OutputFormat format);
// "bag" or "MCAP", as the summary names a file.
const char* format_name(OutputFormat format);

// One file of messages by topic, in whatever format: the offline end writes through this.
class RecordingWriter {
public:
    RecordingWriter() = default;
    virtual ~RecordingWriter() = default;
    RecordingWriter(const RecordingWriter&) = delete;
    RecordingWriter& operator=(const RecordingWriter&) = delete;
    RecordingWriter(RecordingWriter&&) = delete;
    RecordingWriter& operator=(RecordingWriter&&) = delete;

    // Writes one message on `topic`, received at `stamp`; `sequence` is the number a ROS 1
    // publisher gives its header (kept wherever the encoding has a place for it).
    virtual void write(const TopicSpec& topic, const msg::Time& stamp, const MessageRef& message,
                       std::uint32_t sequence) = 0;
    // Completes the file: readable by its readers only after this.
    virtual void close() = 0;
    virtual std::uint64_t bytes_written() const = 0;
    // The bytes that close() would add now: what waits in memory at `open_chunk_ratio` of its
    // size before compression (1: an upper bound), and the index and summary that end the file.
    virtual std::uint64_t bytes_pending(double open_chunk_ratio) const = 0;
    // The finished chunks' bytes before and after compression.
    virtual std::uint64_t chunk_bytes_in() const = 0;
    virtual std::uint64_t chunk_bytes_out() const = 0;
};

// A writer for the file at `fd`; `path` is the file's final name (for messages, and for the
// rosbag2 metadata of an MCAP file).
std::unique_ptr<RecordingWriter> make_recording_writer(const RecordingFormat& format, int fd,
                                                       const std::string& path,
                                                       const Settings& settings);

// The channel metadata "offered_qos_profiles" of a topic, as rosbag2 writes it: a YAML list
// with one profile.
std::string offered_qos_profiles_yaml(const TopicSpec& topic, const Settings& settings);

}  // namespace orvex
