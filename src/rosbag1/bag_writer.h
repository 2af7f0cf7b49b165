#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "msg/time.h"

namespace orvex {

// An allocator that leaves new elements of trivial types uninitialised, so that growing a
// buffer which is about to be written over does not clear it first.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    explicit DefaultInitAllocator(const DefaultInitAllocator<U>& /*other*/) noexcept {}
    template <class U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// The uncompressed data of an open chunk.
using ChunkBuffer = std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>>;

// How the chunks of a bag are compressed.
enum class BagCompression { kNone, kBz2, kLz4 };

// Writes a ROS bag, format 2.0, to an open file descriptor with few, large writes: messages
// are serialised straight into an in-memory chunk, and each full chunk goes out with its index
// records in one system call. Within a chunk each connection's index goes in time order, as
// librosbag writes it, whatever the order of the messages. The file is complete, and readable
// by ROS's own tools, only after close(). Every failed write throws std::system_error with the
// errno and the name given for messages.
class BagWriter {
public:
    static constexpr std::size_t kDefaultChunkSize =
        std::size_t{768} * 1024;  // as rosbag record writes

    BagWriter(int fd, std::string name, BagCompression compression,
              std::size_t chunk_size = kDefaultChunkSize);

    // A topic with its message type (name, MD5 sum and full definition, as ROS 1 gives them);
    // returns the connection id that write() takes. Latching tells players to latch the topic,
    // as rosbag record notes for latched publishers.
    std::uint32_t add_connection(const std::string& topic, const std::string& datatype,
                                 const std::string& md5sum, const std::string& definition,
                                 const std::string& callerid, bool latching);

    // Appends one message of the connection's type, received at `time`: `size` bytes of its
    // ROS 1 serialisation, which fill(data) writes in place into the chunk.
    template <class Fill>
    void write(std::uint32_t connection, const msg::Time& time, std::uint32_t size, Fill&& fill) {
        std::uint8_t* data = begin_message(connection, time, size);
        std::forward<Fill>(fill)(data);
        end_message();
    }
    // The same with the bytes at hand.
    void write(std::uint32_t connection, const msg::Time& time, const std::uint8_t* data,
               std::uint32_t size);

    // Writes the last chunk, the connection and chunk-info records, and the file header.
    void close();

    std::uint64_t bytes_written() const { return file_position_; }
    // The bytes that close() would add now: the open chunk at `open_chunk_ratio` of its size
    // before compression (1: an upper bound) with its index records, and the connection and
    // chunk-info records that end the file.
    std::uint64_t bytes_pending(double open_chunk_ratio = 1.0) const;
    // The finished chunks' data before and after compression, for estimating the open one.
    std::uint64_t chunk_bytes_in() const { return chunk_bytes_in_; }
    std::uint64_t chunk_bytes_out() const { return chunk_bytes_out_; }
    std::uint64_t message_count(std::uint32_t connection) const {
        return connections_.at(connection).message_count;
    }

private:
    struct IndexEntry {
        msg::Time time;
        std::uint32_t offset;  // of the message record in the chunk's uncompressed data
    };
    struct Connection {
        std::string topic;
        std::vector<std::uint8_t> record_data;  // the connection header, as stored in records
        bool written_in_chunk = false;          // its record went into a chunk already
        std::uint64_t message_count = 0;
        std::vector<IndexEntry> chunk_index;  // the current chunk's messages
        bool chunk_index_in_order = true;     // written in time order so far
    };
    struct ChunkInfo {
        std::uint64_t position = 0;
        msg::Time start;
        msg::Time end;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;  // connection, messages
    };

    std::uint8_t* begin_message(std::uint32_t connection, const msg::Time& time,
                                std::uint32_t size);
    void end_message();
    void flush_chunk();
    void write_all(const std::vector<std::uint8_t>& bytes);
    void write_file_header(std::uint64_t index_position);

    int fd_;
    std::string name_;
    BagCompression compression_;
    std::size_t chunk_size_;
    std::uint64_t file_position_ = 0;
    std::uint64_t chunk_bytes_in_ = 0;
    std::uint64_t chunk_bytes_out_ = 0;
    std::vector<Connection> connections_;
    ChunkBuffer chunk_;                             // uncompressed data of the open chunk
    std::vector<std::uint8_t> compressed_;          // reused for compression
    std::vector<std::uint8_t> out_;                 // chunk record and index records, then written
    std::vector<std::uint32_t> chunk_connections_;  // that have messages in the open chunk
    msg::Time chunk_start_;
    msg::Time chunk_end_;
    std::vector<ChunkInfo> chunks_;
    std::uint64_t closing_bytes_ = 0;  // at most, of the records that close() adds
    bool closed_ = false;
};

}  // namespace orvex
