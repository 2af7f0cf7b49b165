/*
 * Writes a ROS bag 2.0 file: a version line, a file header padded to a fixed length, chunk records
 * each followed by one index record per connection, then connection and chunk-info records.
 * begin_message lays each message record out in place in chunk_. end_message flushes once the
 * chunk reaches chunk_size_, and flush_chunk compresses it, orders each connection's index by time
 * and writes all of it in one vectored call. close() flushes the last chunk, appends the closing
 * records at index_position, then rewrites the header in its reserved place. add_connection
 * refuses to run after close.
 */
#include "rosbag1/bag_writer.h"

#include <bzlib.h>
#include <lz4frame.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "io/write_all.h"

namespace orvex {
namespace {

// The format's fixed parts: the version line and the operation codes of its records.
constexpr std::string_view kVersionLine = "#ROSBAG V2.0\n";
constexpr std::uint8_t kOpMessageData = 0x02;
constexpr std::uint8_t kOpFileHeader = 0x03;
constexpr std::uint8_t kOpIndexData = 0x04;
constexpr std::uint8_t kOpChunk = 0x05;
constexpr std::uint8_t kOpChunkInfo = 0x06;
constexpr std::uint8_t kOpConnection = 0x07;
constexpr std::uint32_t kIndexVersion = 1;
constexpr std::uint32_t kChunkInfoVersion = 1;
// Upper bounds of the records' sizes apart from their variable parts, for bytes_pending(): the
// header fields, their lengths and the record's two length words.
constexpr std::uint64_t kChunkHeadBound = 96;
constexpr std::uint64_t kIndexHeadBound = 80;
constexpr std::uint64_t kChunkInfoBound = 160;
constexpr std::uint64_t kConnectionRecordBound = 64;
// The file header record is padded to this length so that it can be rewritten in place.
constexpr std::size_t kFileHeaderLength = 4096;
// Size of a message record's header: op, conn and time fields with their lengths.
constexpr std::uint32_t kMessageHeaderLength = (4 + 4) + (4 + 5 + 4) + (4 + 5 + 8);

// Little-endian: byte i takes bits 8i to 8i+7, so 0x01020304 is stored as 04 03 02 01.
void store_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Works on both the plain byte vector and ChunkBuffer; the buffer grows by four bytes and the
// value lands at its old end.
template <class Bytes>
void put_u32(Bytes& out, std::uint32_t value) {
    const std::size_t start = out.size();
    out.resize(start + 4);
    store_u32(out.data() + start, value);
}

template <class Bytes>
void put_bytes(Bytes& out, std::string_view bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Earlier than, as msg::Time's operator< but inline: it runs twice per message.
bool earlier(const msg::Time& a, const msg::Time& b) {
    return a.sec < b.sec || (a.sec == b.sec && a.nsec < b.nsec);
}

// The fields of a record header, each as a little-endian length and "name=value".
class HeaderFields {
public:
    // The length prefix counts the name, the "=" and the value; add_u8("op", x) gives 04 00 00 00
    // 'o' 'p' '=' x.
    HeaderFields& add(std::string_view name, std::string_view value) {
        put_u32(bytes_, static_cast<std::uint32_t>(name.size() + 1 + value.size()));
        put_bytes(bytes_, name);
        bytes_.push_back('=');
        put_bytes(bytes_, value);
        return *this;
    }
    HeaderFields& add_u8(std::string_view name, std::uint8_t value) {
        // The value is one raw byte, not its decimal text.
        return add(name, std::string_view(reinterpret_cast<const char*>(&value), 1));
    }
    HeaderFields& add_u32(std::string_view name, std::uint32_t value) {
        std::array<std::uint8_t, 4> le{};
        store_u32(le.data(), value);
        return add(name, std::string_view(reinterpret_cast<const char*>(le.data()), le.size()));
    }
    HeaderFields& add_u64(std::string_view name, std::uint64_t value) {
        std::array<std::uint8_t, 8> le{};
        // The low word goes first, which makes the eight bytes little-endian as a whole.
        store_u32(le.data(), static_cast<std::uint32_t>(value));
        store_u32(le.data() + 4, static_cast<std::uint32_t>(value >> 32));
        return add(name, std::string_view(reinterpret_cast<const char*>(le.data()), le.size()));
    }
    HeaderFields& add_time(std::string_view name, const msg::Time& time) {
        // nsec goes in the high word and sec in the low one, so the bytes are sec then nsec: sec
        // 5, nsec 7 gives 05 00 00 00 07 00 00 00.
        return add_u64(name, (static_cast<std::uint64_t>(time.nsec) << 32) | time.sec);
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// A record: header length, header, data length; the data follows separately when given as
// a length only.
template <class Bytes>
void put_record_start(Bytes& out, const HeaderFields& header, std::uint32_t data_length) {
    put_u32(out, static_cast<std::uint32_t>(header.bytes().size()));
    out.insert(out.end(), header.bytes().begin(), header.bytes().end());
    put_u32(out, data_length);
}

template <class Bytes>
void put_connection_record(Bytes& out, std::uint32_t id, const std::string& topic,
                           const std::vector<std::uint8_t>& data) {
    // The record's data is the connection header built by add_connection, stored unchanged.
    HeaderFields header;
    header.add_u8("op", kOpConnection).add_u32("conn", id).add("topic", topic);
    put_record_start(out, header, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

std::string_view compression_name(BagCompression compression) {
    switch (compression) {
        case BagCompression::kNone:
            return "none";
        case BagCompression::kBz2:
            return "bz2";
        case BagCompression::kLz4:
            return "lz4";
    }
    // Reached only by a value that matches no enumerator.
    return "none";
}

// One LZ4 frame of `in` in `out` as ROS 1's bags hold it: 1 MiB independent blocks, a content
// checksum, no content size; a block that does not shrink is stored as it is. `out` is sized to
// the frame.
void lz4_frame(ChunkBuffer& in, std::vector<std::uint8_t>& out) {
    LZ4F_preferences_t preferences{};
    preferences.frameInfo.blockSizeID = LZ4F_max1MB;
    preferences.frameInfo.blockMode = LZ4F_blockIndependent;
    preferences.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
    // Level 0 selects LZ4's default fast compression.
    preferences.compressionLevel = 0;
    // Every block goes out in the one update: nothing is held back for the end, so that the
    // bound needs no room for a buffered block.
    preferences.autoFlush = 1;
    LZ4F_cctx* context = nullptr;
    if (LZ4F_isError(LZ4F_createCompressionContext(&context, LZ4F_VERSION))) {
        throw std::runtime_error("lz4 compression failed: no memory for its context");
    }
    // The context is freed on every exit, including the throws below.
    const std::unique_ptr<LZ4F_cctx, decltype(&LZ4F_freeCompressionContext)> owner(
        context, &LZ4F_freeCompressionContext);
    // Room for the frame header plus the library's bound for the rest; autoFlush keeps that bound
    // sufficient.
    out.resize(LZ4F_HEADER_SIZE_MAX + LZ4F_compressBound(in.size(), &preferences));
    // size accumulates the bytes of each step; the first error code replaces it, and the later
    // steps are skipped.
    std::size_t size = LZ4F_compressBegin(context, out.data(), out.size(), &preferences);
    if (!LZ4F_isError(size)) {
        const std::size_t body = LZ4F_compressUpdate(context, out.data() + size, out.size() - size,
                                                     in.data(), in.size(), nullptr);
        size = LZ4F_isError(body) ? body : size + body;
    }
    if (!LZ4F_isError(size)) {
        const std::size_t end =
            LZ4F_compressEnd(context, out.data() + size, out.size() - size, nullptr);
        size = LZ4F_isError(end) ? end : size + end;
    }
    if (LZ4F_isError(size)) {
        throw std::runtime_error(std::string("lz4 compression failed: ") + LZ4F_getErrorName(size));
    }
    out.resize(size);
}

// Compresses `in` into `out` as rosbag does for the chunk's compression kind.
void compress(BagCompression compression, ChunkBuffer& in, std::vector<std::uint8_t>& out) {
    // Only lz4 and bz2 reach here, since flush_chunk does not call this for kNone; so everything
    // past this branch is bz2.
    if (compression == BagCompression::kLz4) {
        lz4_frame(in, out);
        return;
    }
    // Room for incompressible data plus the format's own overhead, grown on demand.
    out.resize(in.size() + in.size() / 64 + 1024);
    while (true) {
        auto size = static_cast<unsigned int>(out.size());
        // Block size 9 (900k blocks), no verbosity, work factor 30; size is reset from out.size()
        // on each try, since the call overwrites it.
        const int result = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                                                    reinterpret_cast<char*>(in.data()),
                                                    static_cast<unsigned int>(in.size()), 9, 0, 30);
        // The whole compression is redone into a buffer twice as large.
        if (result == BZ_OUTBUFF_FULL) {
            out.resize(out.size() * 2);
            continue;
        }
        if (result != BZ_OK) {
            throw std::runtime_error("bz2 compression failed");
        }
        // On success size holds the compressed length.
        out.resize(size);
        return;
    }
}

}  // namespace

BagWriter::BagWriter(int fd, std::string name, BagCompression compression, std::size_t chunk_size)
    : fd_(fd), name_(std::move(name)), compression_(compression), chunk_size_(chunk_size) {
    // Flushing happens only after the chunk passes chunk_size_, so the extra 64 KiB lets the last
    // message of a chunk usually fit without reallocating.
    chunk_.reserve(chunk_size_ + std::size_t{64} * 1024);
    // Room for the header, rewritten with the index position by close().
    out_.clear();
    // The version line and 4096 + 8 spaces are written (13 + 4104 bytes), leaving room for the
    // header record and its two length words; file_position_ becomes 4117.
    put_bytes(out_, kVersionLine);
    out_.resize(kVersionLine.size() + kFileHeaderLength + 8, ' ');
    write_all(out_);
}

// Ids are 0-based in the order of calls, and a topic added twice gets two ids. The record data is
// built once and is written both into the first chunk that uses the connection and again by
// close().
std::uint32_t BagWriter::add_connection(const std::string& topic, const std::string& datatype,
                                        const std::string& md5sum, const std::string& definition,
                                        const std::string& callerid, bool latching) {
    if (closed_) {
        throw std::logic_error("BagWriter: add_connection after close");
    }
    Connection connection;
    connection.topic = topic;
    HeaderFields data;
    data.add("topic", topic)
        .add("type", datatype)
        .add("md5sum", md5sum)
        .add("message_definition", definition)
        .add("callerid", callerid);
    if (latching) {
        data.add("latching", "1");
    }
    connection.record_data = data.bytes();
    // Reserves room in the estimate for this connection's record at the end of the file.
    closing_bytes_ += kConnectionRecordBound + topic.size() + connection.record_data.size();
    connections_.push_back(std::move(connection));
    return static_cast<std::uint32_t>(connections_.size() - 1);
}

// Returns a pointer into chunk_ for the caller to fill with exactly `size` bytes. ChunkBuffer
// leaves those bytes uninitialised, and the pointer holds only until the chunk grows again.
std::uint8_t* BagWriter::begin_message(std::uint32_t connection_id, const msg::Time& time,
                                       std::uint32_t size) {
    Connection& connection = connections_[connection_id];
    if (!connection.written_in_chunk) {
        // The first chunk that holds a connection's messages holds its record too, so that
        // the chunks alone can rebuild the index.
        put_connection_record(chunk_, connection_id, connection.topic, connection.record_data);
        connection.written_in_chunk = true;
    }
    // The first message of a chunk sets both bounds of its time range.
    if (chunk_connections_.empty()) {
        chunk_start_ = time;
        chunk_end_ = time;
    }
    // A connection's first message in this chunk registers it for the index records and restarts
    // the order check.
    if (connection.chunk_index.empty()) {
        chunk_connections_.push_back(connection_id);
        connection.chunk_index_in_order = true;
    } else if (earlier(time, connection.chunk_index.back().time)) {
        connection.chunk_index_in_order = false;
    }
    if (earlier(time, chunk_start_)) {
        chunk_start_ = time;
    }
    if (earlier(chunk_end_, time)) {
        chunk_end_ = time;
    }
    // The offset is where the message record starts in the uncompressed chunk, taken before the
    // resize below.
    connection.chunk_index.push_back({time, static_cast<std::uint32_t>(chunk_.size())});
    ++connection.message_count;

    const std::size_t start = chunk_.size();
    // That is the header length word, the 38-byte header, the data length word and the data; a
    // 100-byte message takes 146 bytes.
    chunk_.resize(start + 4 + kMessageHeaderLength + 4 + size);
    std::uint8_t* at = chunk_.data() + start;
    store_u32(at, kMessageHeaderLength);
    at += 4;
    // op
    store_u32(at, 4);
    std::copy_n("op=", 3, at + 4);
    at[7] = kOpMessageData;
    at += 8;
    // conn
    store_u32(at, 9);
    std::copy_n("conn=", 5, at + 4);
    store_u32(at + 9, connection_id);
    at += 13;
    // time
    store_u32(at, 13);
    std::copy_n("time=", 5, at + 4);
    store_u32(at + 9, time.sec);
    store_u32(at + 13, time.nsec);
    at += 17;
    store_u32(at, size);
    return at + 4;
}

void BagWriter::write(std::uint32_t connection, const msg::Time& time, const std::uint8_t* data,
                      std::uint32_t size) {
    std::uint8_t* at = begin_message(connection, time, size);
    // A zero-size message never touches `data`, so it may come with no buffer.
    if (size > 0) {
        std::memcpy(at, data, size);
    }
    end_message();
}

void BagWriter::end_message() {
    // The check runs only once a message is complete, so a message never spans chunks and a chunk
    // may pass chunk_size_ by up to one message.
    if (chunk_.size() >= chunk_size_) {
        flush_chunk();
    }
}

void BagWriter::flush_chunk() {
    // An empty open chunk writes nothing, so close() after a flush adds no empty chunk.
    if (chunk_connections_.empty() && chunk_.empty()) {
        return;
    }
    ChunkInfo info;
    // The chunk record starts at the current end of the file.
    info.position = file_position_;
    info.start = chunk_start_;
    info.end = chunk_end_;

    const std::uint8_t* data = chunk_.data();
    std::size_t data_size = chunk_.size();
    if (compression_ != BagCompression::kNone) {
        compress(compression_, chunk_, compressed_);
        data = compressed_.data();
        data_size = compressed_.size();
    }
    chunk_bytes_in_ += chunk_.size();
    chunk_bytes_out_ += data_size;
    HeaderFields header;
    header.add_u8("op", kOpChunk)
        .add("compression", compression_name(compression_))
        .add_u32("size", static_cast<std::uint32_t>(chunk_.size()));
    std::vector<std::uint8_t> head;
    put_record_start(head, header, static_cast<std::uint32_t>(data_size));

    out_.clear();
    // Index records and chunk-info counts go out in ascending connection id.
    std::sort(chunk_connections_.begin(), chunk_connections_.end());
    for (const std::uint32_t id : chunk_connections_) {
        Connection& connection = connections_[id];
        if (!connection.chunk_index_in_order) {
            // Readers find a time range by bisecting each connection's index: it goes in time
            // order, messages of one time in the order written, as librosbag's writer keeps it.
            std::stable_sort(
                connection.chunk_index.begin(), connection.chunk_index.end(),
                [](const IndexEntry& a, const IndexEntry& b) { return earlier(a.time, b.time); });
        }
        HeaderFields index_header;
        index_header.add_u8("op", kOpIndexData)
            .add_u32("ver", kIndexVersion)
            .add_u32("conn", id)
            .add_u32("count", static_cast<std::uint32_t>(connection.chunk_index.size()));
        // Each index entry is 12 bytes (sec, nsec, offset), so three messages give 36 bytes of
        // data.
        put_record_start(out_, index_header,
                         static_cast<std::uint32_t>(connection.chunk_index.size() * 12));
        std::size_t at = out_.size();
        out_.resize(at + connection.chunk_index.size() * 12);
        for (const IndexEntry& entry : connection.chunk_index) {
            store_u32(out_.data() + at, entry.time.sec);
            store_u32(out_.data() + at + 4, entry.time.nsec);
            store_u32(out_.data() + at + 8, entry.offset);
            at += 12;
        }
        info.counts.emplace_back(id, static_cast<std::uint32_t>(connection.chunk_index.size()));
        // Cleared for the next chunk; the order flag is reset by that chunk's first message of the
        // connection.
        connection.chunk_index.clear();
    }

    // Chunk record head, chunk data and index records go out in one vectored write.
    std::array<iovec, 3> pieces{{{head.data(), head.size()},
                                 {const_cast<std::uint8_t*>(data), data_size},
                                 {out_.data(), out_.size()}}};
    const std::size_t total = head.size() + data_size + out_.size();
    io::write_all(fd_, pieces.data(), pieces.size(), name_);
    file_position_ += total;
    // close() will add a chunk-info record of at most the bound plus 8 bytes (id, count) per
    // connection.
    closing_bytes_ += kChunkInfoBound + 8 * info.counts.size();
    chunks_.push_back(std::move(info));
    // clear keeps the capacity reserved by the constructor.
    chunk_.clear();
    chunk_connections_.clear();
}

// With closing_bytes_ 1000, a 100000-byte open chunk, ratio 0.5 and one connection with 10
// entries, this gives 1000 + 96 + 50000 + 160 + (80 + 120 + 8) = 51464.
std::uint64_t BagWriter::bytes_pending(double open_chunk_ratio) const {
    std::uint64_t pending = closing_bytes_;
    // The chunk-info bound is added here because closing_bytes_ counts it only once the chunk is
    // flushed.
    if (!chunk_.empty()) {
        pending +=
            kChunkHeadBound +
            static_cast<std::uint64_t>(static_cast<double>(chunk_.size()) * open_chunk_ratio) +
            kChunkInfoBound;
        for (const std::uint32_t id : chunk_connections_) {
            pending += kIndexHeadBound + 12 * connections_[id].chunk_index.size() + 8;
        }
    }
    return pending;
}

void BagWriter::write_all(const std::vector<std::uint8_t>& bytes) {
    io::write_all(fd_, bytes.data(), bytes.size(), name_);
    file_position_ += bytes.size();
}

// The header plus its data length makes 4096 bytes, which with the two length words exactly fills
// the 4104 reserved bytes; spaces pad the rest.
void BagWriter::write_file_header(std::uint64_t index_position) {
    HeaderFields header;
    header.add_u8("op", kOpFileHeader)
        .add_u64("index_pos", index_position)
        .add_u32("conn_count", static_cast<std::uint32_t>(connections_.size()))
        .add_u32("chunk_count", static_cast<std::uint32_t>(chunks_.size()));
    const auto header_length = static_cast<std::uint32_t>(header.bytes().size());
    std::vector<std::uint8_t> record;
    put_record_start(record, header, static_cast<std::uint32_t>(kFileHeaderLength) - header_length);
    record.resize(kFileHeaderLength + 8, ' ');
    // A positional write just after the version line; file_position_ is left unchanged since the
    // end of the file does not move.
    io::write_all(fd_, record.data(), record.size(), name_,
                  static_cast<off_t>(kVersionLine.size()));
}

void BagWriter::close() {
    // A second call does nothing.
    if (closed_) {
        return;
    }
    flush_chunk();
    // The closing records start right after the last chunk; the header will point here.
    const std::uint64_t index_position = file_position_;
    out_.clear();
    for (std::size_t id = 0; id < connections_.size(); ++id) {
        put_connection_record(out_, static_cast<std::uint32_t>(id), connections_[id].topic,
                              connections_[id].record_data);
    }
    for (const ChunkInfo& chunk : chunks_) {
        HeaderFields header;
        header.add_u8("op", kOpChunkInfo)
            .add_u32("ver", kChunkInfoVersion)
            .add_u64("chunk_pos", chunk.position)
            .add_time("start_time", chunk.start)
            .add_time("end_time", chunk.end)
            .add_u32("count", static_cast<std::uint32_t>(chunk.counts.size()));
        put_record_start(out_, header, static_cast<std::uint32_t>(chunk.counts.size() * 8));
        for (const auto& [id, count] : chunk.counts) {
            put_u32(out_, id);
            put_u32(out_, count);
        }
    }
    write_all(out_);
    // The header comes last, so the file points to an index only once the index is fully written.
    write_file_header(index_position);
    closed_ = true;
}

}  // namespace orvex
