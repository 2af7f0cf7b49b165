#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcap/byte_buffer.h"
#include "mcap/byte_sink.h"
#include "mcap/chunk_compressor.h"

namespace orvex::mcap {

// String pairs of a channel's or a metadata record's map; keys are unique and go out sorted.
using KeyValueMap = std::map<std::string, std::string>;

struct WriterOptions {
    static constexpr std::size_t kDefaultChunkSize = std::size_t{2} * 1024 * 1024;

    std::string profile;  // "ros2" for ROS 2 recordings; empty for none
    std::string library = "orvex_mcap";
    Compression compression = Compression::kZstd;
    std::optional<int> compression_level;  // the compressor's default when unset
    // A chunk is closed once its uncompressed records reach this many bytes.
    std::size_t chunk_size = kDefaultChunkSize;
};

// Writes an MCAP file in one pass: messages go into chunks (compressed once per chunk, each
// with the CRC of its uncompressed records), every chunk is followed by one message index per
// channel in it, and finish() adds the data-end record with the CRC of the data section, the
// summary (schemas, channels, statistics, chunk and metadata indexes), the summary offsets and
// the footer. The bytes go out in few large writes; memory stays at about two chunks.
//
// The first byte written is taken to be offset 0 of the file. Schema and channel records go
// into the open chunk when they are added; metadata records go between chunks. Failures throw:
// std::system_error from an FdSink (errno and the name given), std::runtime_error from a
// compressor, whatever a custom sink throws; the writer then refuses further calls
// (std::logic_error), as it does after finish(). Invalid ids throw std::invalid_argument. A
// writer destroyed without finish() leaves a file without summary and footer, which readers
// report as truncated.
//
// Writing to a file descriptor, a second thread writes each full chunk while the next one
// fills (one chunk at a time, with signals blocked in it), so that the kernel's copy into the
// page cache overlaps the caller's work; a failed write is then reported by the next call that
// writes: the next chunk's, or finish(). A custom sink is called on the caller's thread.
class McapWriter {
public:
    // Writes to `fd`, which must be at the start of an empty file; `name` is for messages.
    McapWriter(int fd, std::string name, WriterOptions options);
    // Writes to `sink`, which must outlive the writer.
    McapWriter(ByteSink& sink, WriterOptions options);
    ~McapWriter();
    McapWriter(const McapWriter&) = delete;
    McapWriter& operator=(const McapWriter&) = delete;
    McapWriter(McapWriter&&) = delete;
    McapWriter& operator=(McapWriter&&) = delete;

    // A schema ("ros2msg" definitions, ...); returns its id, from 1 up.
    std::uint16_t add_schema(std::string_view name, std::string_view encoding,
                             std::string_view data);
    std::uint16_t add_schema(std::string_view name, std::string_view encoding,
                             const std::uint8_t* data, std::size_t size);

    // A channel of messages on `topic`; `schema_id` is 0 or an id from add_schema. Returns the
    // channel id that messages take, from 1 up.
    std::uint16_t add_channel(std::string_view topic, std::string_view message_encoding,
                              std::uint16_t schema_id, const KeyValueMap& metadata = {});

    // Appends one message; log and publish times are nanoseconds and need not be monotonic.
    void write_message(std::uint16_t channel, std::uint32_t sequence, std::uint64_t log_time,
                       std::uint64_t publish_time, const std::uint8_t* data, std::size_t size);

    // As write_message, but returns where the caller writes the `size` payload bytes itself,
    // straight into the chunk; end_message() must follow before any other call.
    std::uint8_t* begin_message(std::uint16_t channel, std::uint32_t sequence,
                                std::uint64_t log_time, std::uint64_t publish_time,
                                std::size_t size);
    void end_message();

    // A metadata record (as "rosbag2" with "serialized_metadata"), indexed in the summary.
    void add_metadata(std::string_view name, const KeyValueMap& metadata);

    // Writes the open chunk, the data end, the summary and the footer. The file is complete,
    // and readable by index, only after this.
    void finish();

    std::uint64_t bytes_written() const { return position_; }
    // The bytes that finish() would add now: the open chunk's records at `open_chunk_ratio` of
    // their size before compression (1: an upper bound) with the chunk and message index
    // records, the metadata waiting for it, and the summary and footer.
    std::uint64_t bytes_pending(double open_chunk_ratio = 1.0) const;
    // The finished chunks' records before and after compression, for estimating the open one.
    std::uint64_t chunk_bytes_in() const { return chunk_bytes_in_; }
    std::uint64_t chunk_bytes_out() const { return chunk_bytes_out_; }
    std::uint64_t message_count() const { return message_count_; }
    std::uint32_t chunk_count() const { return chunk_count_; }

private:
    enum class State { kOpen, kInMessage, kFinished, kFailed };
    struct IndexEntry {
        std::uint64_t log_time;
        std::uint64_t offset;  // of the message record in the chunk's uncompressed records
    };
    struct ChannelState {
        std::vector<IndexEntry> chunk_index;  // this channel's messages in the open chunk
        std::uint64_t message_count = 0;
    };
    struct PendingMetadata {
        std::size_t offset;  // in pending_
        std::size_t length;
        std::string name;
    };
    struct TimeRange {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        bool empty = true;
        void include(std::uint64_t time) {
            if (empty) {
                start = end = time;
                empty = false;
            } else if (time < start) {
                start = time;
            } else if (time > end) {
                end = time;
            }
        }
    };

    void write_file_start();
    // Throws std::logic_error naming `operation` unless the writer takes calls; the check is
    // inline, the throw is not.
    void require_open(const char* operation) const {
        if (state_ != State::kOpen) {
            refuse(operation);
        }
    }
    [[noreturn]] void refuse(const char* operation) const;
    void flush_chunk();
    void write_pending_metadata();
    void note_pending_metadata_written(std::uint64_t position);
    void emit(const ConstBytes* pieces, std::size_t count);
    // Waits for the chunk in the background, if any, to be written; rethrows its failure.
    void wait_for_background();

    class BackgroundWrites;

    std::unique_ptr<FdSink> owned_sink_;
    ByteSink* sink_;
    std::unique_ptr<BackgroundWrites> background_;  // null: every write on the caller's thread
    WriterOptions options_;
    ChunkCompressor compressor_;
    State state_ = State::kOpen;

    std::uint64_t position_ = 0;
    std::uint64_t chunk_bytes_in_ = 0;
    std::uint64_t chunk_bytes_out_ = 0;
    std::uint32_t data_crc_ = 0;  // of every byte written so far, all in the data section

    ByteBuffer summary_schemas_;  // the schema records, repeated in the summary
    ByteBuffer summary_channels_;
    std::uint16_t schema_count_ = 0;
    std::vector<ChannelState> channels_;  // by channel id - 1

    ByteBuffer chunk_;  // the open chunk's records, uncompressed
    TimeRange chunk_times_;
    std::vector<std::uint16_t> chunk_channels_;  // channels with messages in the open chunk
    ByteBuffer chunk_head_;                      // the chunk record up to its records
    ByteBuffer message_index_;                   // the open chunk's message index records
    std::vector<std::pair<std::uint16_t, std::uint64_t>> index_offsets_;

    ByteBuffer pending_;  // metadata records waiting for the open chunk to go out
    // The chunk's records and metadata that the background thread is writing.
    ByteBuffer chunk_out_;
    ByteBuffer pending_out_;
    std::vector<PendingMetadata> pending_metadata_;

    ByteBuffer chunk_indexes_;  // summary records, one per chunk
    ByteBuffer metadata_indexes_;
    TimeRange message_times_;
    std::uint64_t message_count_ = 0;
    std::uint32_t chunk_count_ = 0;
    std::uint32_t metadata_count_ = 0;
};

}  // namespace orvex::mcap
