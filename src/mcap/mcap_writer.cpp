/*
 * Writes an MCAP file in one pass, in the order the format requires. Schema and channel records
 * are built into summary buffers and copied into the open chunk. Messages are appended straight
 * into chunk_, and each channel keeps an index entry per message. When the chunk reaches
 * chunk_size, flush_chunk() builds the chunk head and the message indexes, puts waiting metadata
 * after them, and hands these pieces either to the single background thread or to the sink.
 * position_ and data_crc_ follow the bytes in the order they will sit in the file, and finish()
 * closes the file from them.
 */
#include "mcap/mcap_writer.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "mcap/crc32.h"

namespace orvex::mcap {
namespace {

constexpr std::array<std::uint8_t, 8> kMagic = {0x89, 'M', 'C', 'A', 'P', '0', '\r', '\n'};

// The first byte of every record, with the MCAP format's values.
enum Opcode : std::uint8_t {
    kHeader = 0x01,
    kFooter = 0x02,
    kSchema = 0x03,
    kChannel = 0x04,
    kMessage = 0x05,
    kChunk = 0x06,
    kMessageIndex = 0x07,
    kChunkIndex = 0x08,
    kStatistics = 0x0B,
    kMetadata = 0x0C,
    kMetadataIndex = 0x0D,
    kSummaryOffset = 0x0E,
    kDataEnd = 0x0F,
};

// Opcode and content length of every record.
constexpr std::size_t kRecordPrefix = 1 + 8;
// A message record up to its data: prefix, channel, sequence, log and publish time.
constexpr std::size_t kMessageHead = kRecordPrefix + 2 + 4 + 8 + 8;
// A data end record is the 9-byte prefix plus its 4-byte CRC, 13 bytes; finish() skips it when
// computing the summary CRC.
constexpr std::size_t kDataEndLength = kRecordPrefix + 4;

// The largest value a 4-byte length field can hold.
constexpr std::uint64_t kMaxLength32 = std::numeric_limits<std::uint32_t>::max();

// Every 4-byte length goes through here, so an oversized field throws instead of being written
// truncated. For example, a 5 GiB schema throws std::length_error naming "schema data".
std::uint32_t length32(std::size_t length, const char* what) {
    if (length > kMaxLength32) {
        throw std::length_error(std::string("McapWriter: ") + what + " longer than 4 GiB");
    }
    return static_cast<std::uint32_t>(length);
}

// Starts a record whose length is filled in by end_record(); returns where the length goes.
std::size_t begin_record(ByteBuffer& out, Opcode opcode) {
    // The 8 length bytes are reserved now and filled by end_record(). Their position is kept as an
    // offset, which stays correct however the buffer grows in between.
    out.put_u8(opcode);
    const std::size_t length_at = out.size();
    out.append(8);
    return length_at;
}

// The length counts everything after the 8-byte field. For example, with length_at 1 and the
// buffer now 30 bytes long, the content length is 30 - 1 - 8 = 21.
void end_record(ByteBuffer& out, std::size_t length_at) {
    ByteBuffer::store_le(out.data() + length_at, out.size() - length_at - 8, 8);
}

// A string is a 4-byte byte count followed by the bytes, with no terminator.
void put_string(ByteBuffer& out, std::string_view text, const char* what) {
    out.put_u32(length32(text.size(), what));
    out.put_bytes(text);
}

// The map's total byte length comes before its pairs but is known only after them, so 4 bytes are
// reserved and patched. std::map iteration writes the keys in sorted order.
void put_map(ByteBuffer& out, const KeyValueMap& map, const char* what) {
    const std::size_t length_at = out.size();
    out.append(4);
    for (const auto& [key, value] : map) {
        put_string(out, key, what);
        put_string(out, value, what);
    }
    const std::size_t length = out.size() - length_at - 4;
    ByteBuffer::store_le(out.data() + length_at, length32(length, what), 4);
}

// A view that is valid only while the buffer is left unchanged.
ConstBytes bytes_of(const ByteBuffer& buffer) { return {buffer.data(), buffer.size()}; }

}  // namespace

// One thread that writes one job (the pieces of a chunk) at a time to a sink.
class McapWriter::BackgroundWrites {
public:
    // The sink is shared with the caller's thread. Only one of them writes at a time, because
    // emit() and flush_chunk() wait for the job first.
    explicit BackgroundWrites(ByteSink& sink) : sink_(sink) {
        // Signals go to the caller's threads, whose reads they are meant to interrupt: the
        // thread starts with all of them blocked.
        sigset_t all;
        sigset_t previous;
        sigfillset(&all);
        // A new thread takes the creating thread's mask, so the full mask is set only around the
        // thread's creation and the caller's previous mask is restored at once.
        pthread_sigmask(SIG_SETMASK, &all, &previous);
        thread_ = std::thread([this] { run(); });
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    // run() returns only when no job is busy, so a submitted chunk is still written before the
    // join. An error from that last job is not rethrown anywhere.
    ~BackgroundWrites() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    BackgroundWrites(const BackgroundWrites&) = delete;
    BackgroundWrites& operator=(const BackgroundWrites&) = delete;
    BackgroundWrites(BackgroundWrites&&) = delete;
    BackgroundWrites& operator=(BackgroundWrites&&) = delete;

    // Starts writing `count` pieces (at most four), which must stay valid until wait() has
    // returned. Call wait() first.
    void submit(const ConstBytes* pieces, std::size_t count) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            std::copy(pieces, pieces + count, job_.begin());
            count_ = count;
            // busy_ stays true until run() has finished the write, which is the condition wait()
            // blocks on.
            busy_ = true;
        }
        changed_.notify_all();
    }

    // Until the job is written; throws what writing it threw.
    void wait() {
        // The error is cleared before it is rethrown, so each failure is reported by exactly one
        // wait().
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        if (error_) {
            std::exception_ptr error = error_;
            error_ = nullptr;
            std::rethrow_exception(error);
        }
    }

private:
    // The lock is held except while writing, so submit(), wait() and the destructor can take it
    // during a long write.
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return busy_ || stop_; });
            if (!busy_) {
                return;
            }
            // The job's pieces are read without the lock. This relies on submit() being called
            // only after wait(), so job_ never changes during a write.
            lock.unlock();
            std::exception_ptr error;
            try {
                sink_.write(job_.data(), count_);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            // A success overwrites error_ too. An earlier error has been taken by wait() before
            // the next submit().
            error_ = error;
            busy_ = false;
            changed_.notify_all();
        }
    }

    ByteSink& sink_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Views into the writer's buffers, which must stay unchanged until the job is done.
    std::array<ConstBytes, 4> job_{};
    std::size_t count_ = 0;
    bool busy_ = false;
    bool stop_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

// The members are initialised in declaration order: owned_sink_ before sink_, and options_ before
// compressor_, which reads it.
McapWriter::McapWriter(int fd, std::string name, WriterOptions options)
    : owned_sink_(std::make_unique<FdSink>(fd, std::move(name))),
      sink_(owned_sink_.get()),
      options_(std::move(options)),
      compressor_(options_.compression, options_.compression_level) {
    // The header goes out on this thread, before the background thread exists.
    write_file_start();
    background_ = std::make_unique<BackgroundWrites>(*sink_);
    // chunk_out_ alternates with chunk_, so it gets the same room.
    chunk_out_.reserve(options_.chunk_size + std::size_t{64} * 1024);
}

// With no background thread, every write runs synchronously in emit(), and chunk_out_ stays
// unused.
McapWriter::McapWriter(ByteSink& sink, WriterOptions options)
    : sink_(&sink),
      options_(std::move(options)),
      compressor_(options_.compression, options_.compression_level) {
    write_file_start();
}

McapWriter::~McapWriter() {
    // The chunk in the background is written from buffers that are destroyed before it.
    background_.reset();
}

void McapWriter::write_file_start() {
    // Room for a full chunk and a message that overshoots it, so that steady-state messages
    // never grow the buffer.
    chunk_.reserve(options_.chunk_size + std::size_t{64} * 1024);
    // The magic and the header record go out as a single piece.
    ByteBuffer start;
    start.put_bytes(kMagic.data(), kMagic.size());
    const std::size_t length_at = begin_record(start, kHeader);
    put_string(start, options_.profile, "profile");
    put_string(start, options_.library, "library");
    end_record(start, length_at);
    const ConstBytes piece = bytes_of(start);
    emit(&piece, 1);
    // The data section's CRC starts at the file's first byte, so it covers the magic and the
    // header.
    data_crc_ = crc32_update(data_crc_, start.data(), start.size());
}

// kOpen only reaches the generic message if refuse() is called while open. The final throw also
// covers values outside the enum.
void McapWriter::refuse(const char* operation) const {
    switch (state_) {
        case State::kOpen:
            break;
        case State::kInMessage:
            throw std::logic_error(std::string("McapWriter: ") + operation +
                                   " before end_message()");
        case State::kFinished:
            throw std::logic_error(std::string("McapWriter: ") + operation + " after finish()");
        case State::kFailed:
            throw std::logic_error(std::string("McapWriter: ") + operation +
                                   " after a failed write");
    }
    throw std::logic_error(std::string("McapWriter: ") + operation + " refused");
}

std::uint16_t McapWriter::add_schema(std::string_view name, std::string_view encoding,
                                     std::string_view data) {
    // The text's chars are passed on as raw bytes.
    return add_schema(name, encoding, reinterpret_cast<const std::uint8_t*>(data.data()),
                      data.size());
}

std::uint16_t McapWriter::add_schema(std::string_view name, std::string_view encoding,
                                     const std::uint8_t* data, std::size_t size) {
    require_open("add_schema");
    // Ids run from 1 to 65535; 0 is left for "no schema".
    if (schema_count_ == std::numeric_limits<std::uint16_t>::max()) {
        throw std::length_error("McapWriter: more than 65535 schemas");
    }
    const auto id = static_cast<std::uint16_t>(schema_count_ + 1);
    // This offset marks where the new record starts, so exactly that record can be copied into the
    // chunk.
    const std::size_t record_at = summary_schemas_.size();
    const std::size_t length_at = begin_record(summary_schemas_, kSchema);
    summary_schemas_.put_u16(id);
    put_string(summary_schemas_, name, "schema name");
    put_string(summary_schemas_, encoding, "schema encoding");
    summary_schemas_.put_u32(length32(size, "schema data"));
    summary_schemas_.put_bytes(data, size);
    end_record(summary_schemas_, length_at);
    // The same record opens the way in the data section, in the open chunk.
    chunk_.put_bytes(summary_schemas_.data() + record_at, summary_schemas_.size() - record_at);
    schema_count_ = id;
    return id;
}

std::uint16_t McapWriter::add_channel(std::string_view topic, std::string_view message_encoding,
                                      std::uint16_t schema_id, const KeyValueMap& metadata) {
    require_open("add_channel");
    // 0 passes as "no schema". With two schemas added, an id of 3 throws.
    if (schema_id > schema_count_) {
        throw std::invalid_argument("McapWriter: channel " + std::string(topic) +
                                    " refers to unknown schema " + std::to_string(schema_id));
    }
    if (channels_.size() == std::numeric_limits<std::uint16_t>::max()) {
        throw std::length_error("McapWriter: more than 65535 channels");
    }
    // The id is the next index + 1. The ChannelState that makes it taken is added only after the
    // record is written.
    const auto id = static_cast<std::uint16_t>(channels_.size() + 1);
    const std::size_t record_at = summary_channels_.size();
    const std::size_t length_at = begin_record(summary_channels_, kChannel);
    summary_channels_.put_u16(id);
    summary_channels_.put_u16(schema_id);
    put_string(summary_channels_, topic, "topic");
    put_string(summary_channels_, message_encoding, "message encoding");
    put_map(summary_channels_, metadata, "channel metadata");
    end_record(summary_channels_, length_at);
    chunk_.put_bytes(summary_channels_.data() + record_at, summary_channels_.size() - record_at);
    channels_.emplace_back();
    return id;
}

void McapWriter::write_message(std::uint16_t channel, std::uint32_t sequence,
                               std::uint64_t log_time, std::uint64_t publish_time,
                               const std::uint8_t* data, std::size_t size) {
    std::uint8_t* payload = begin_message(channel, sequence, log_time, publish_time, size);
    // The size check keeps memcpy from being called with a null data pointer for an empty message.
    if (size > 0) {
        std::memcpy(payload, data, size);
    }
    end_message();
}

std::uint8_t* McapWriter::begin_message(std::uint16_t channel, std::uint32_t sequence,
                                        std::uint64_t log_time, std::uint64_t publish_time,
                                        std::size_t size) {
    require_open("begin_message");
    // Valid ids run from 1 to channels_.size().
    if (channel == 0 || channel > channels_.size()) {
        throw std::invalid_argument("McapWriter: message on unknown channel " +
                                    std::to_string(channel));
    }
    ChannelState& state = channels_[channel - 1];
    // The offset is within the chunk's uncompressed records, which is what the message index
    // stores.
    const std::size_t offset = chunk_.size();
    // The returned pointer is into chunk_. It is filled by the caller before end_message(), which
    // is the next call that may grow chunk_.
    std::uint8_t* at = chunk_.append(kMessageHead + size);
    at[0] = kMessage;
    // The content length excludes the 9-byte prefix. A 100-byte payload gives 22 + 100 = 122, and
    // a 131-byte record.
    ByteBuffer::store_le(at + 1, kMessageHead - kRecordPrefix + size, 8);
    ByteBuffer::store_le(at + 9, channel, 2);
    ByteBuffer::store_le(at + 11, sequence, 4);
    ByteBuffer::store_le(at + 15, log_time, 8);
    ByteBuffer::store_le(at + 23, publish_time, 8);

    // The first message of a channel in this chunk lists that channel for the message-index pass
    // in flush_chunk().
    if (state.chunk_index.empty()) {
        chunk_channels_.push_back(channel);
    }
    state.chunk_index.push_back({log_time, offset});
    ++state.message_count;
    ++message_count_;
    chunk_times_.include(log_time);
    message_times_.include(log_time);
    // While kInMessage, every call guarded by require_open() throws, which keeps chunk_ from
    // growing under the caller's pointer.
    state_ = State::kInMessage;
    return at + kMessageHead;
}

void McapWriter::end_message() {
    if (state_ != State::kInMessage) {
        throw std::logic_error("McapWriter: end_message() without begin_message()");
    }
    state_ = State::kOpen;
    // The chunk closes only after the message that reaches chunk_size, so it can exceed that size
    // by one message.
    if (chunk_.size() >= options_.chunk_size) {
        flush_chunk();
    }
}

void McapWriter::add_metadata(std::string_view name, const KeyValueMap& metadata) {
    require_open("add_metadata");
    // The record's offset is relative to pending_. Its file position is known only when pending_
    // is written.
    const std::size_t record_at = pending_.size();
    const std::size_t length_at = begin_record(pending_, kMetadata);
    put_string(pending_, name, "metadata name");
    put_map(pending_, metadata, "metadata");
    end_record(pending_, length_at);
    pending_metadata_.push_back({record_at, pending_.size() - record_at, std::string(name)});
    ++metadata_count_;
    // Metadata may not sit inside a chunk: it waits for the open one to go out.
    if (chunk_.empty()) {
        write_pending_metadata();
    }
}

// A failure of the earlier chunk leaves the writer failed, as a failure on this thread does.
void McapWriter::wait_for_background() {
    if (background_) {
        try {
            background_->wait();
        } catch (...) {
            state_ = State::kFailed;
            throw;
        }
    }
}

void McapWriter::emit(const ConstBytes* pieces, std::size_t count) {
    // Waiting first keeps the bytes in file order behind the chunk in flight, and keeps the sink
    // from being written by two threads.
    wait_for_background();
    try {
        sink_->write(pieces, count);
    } catch (...) {
        state_ = State::kFailed;
        throw;
    }
    // position_ advances only after a successful write.
    for (std::size_t i = 0; i < count; ++i) {
        position_ += pieces[i].size;
    }
}

// `position` is the file offset of pending_'s first byte. Each index then points at position + the
// record's offset in pending_.
void McapWriter::note_pending_metadata_written(std::uint64_t position) {
    for (const PendingMetadata& metadata : pending_metadata_) {
        const std::size_t length_at = begin_record(metadata_indexes_, kMetadataIndex);
        metadata_indexes_.put_u64(position + metadata.offset);
        metadata_indexes_.put_u64(metadata.length);
        put_string(metadata_indexes_, metadata.name, "metadata name");
        end_record(metadata_indexes_, length_at);
    }
    pending_metadata_.clear();
    pending_.clear();
}

void McapWriter::write_pending_metadata() {
    if (pending_.empty()) {
        return;
    }
    // The position is captured before emit(), because emit() advances position_.
    const std::uint64_t position = position_;
    const ConstBytes piece = bytes_of(pending_);
    emit(&piece, 1);
    data_crc_ = crc32_update(data_crc_, pending_.data(), pending_.size());
    note_pending_metadata_written(position);
}

void McapWriter::flush_chunk() {
    // An empty chunk writes no chunk record, but any metadata waiting for it goes out now.
    if (chunk_.empty()) {
        write_pending_metadata();
        return;
    }
    try {
        const std::uint64_t records_size = chunk_.size();
        // This CRC reads only chunk_, which the background job does not use, so it runs before the
        // wait and overlaps the write.
        const std::uint32_t records_crc = crc32_update(0, chunk_.data(), chunk_.size());
        // The buffers below (the compressor's, the chunk head, the message index, the
        // metadata out) are those of the chunk going out in the background until it is done.
        wait_for_background();
        ConstBytes records = bytes_of(chunk_);
        if (options_.compression != Compression::kNone) {
            // The compressor's output buffer is reused on each call, which is one reason the wait
            // has to come first.
            records = bytes_of(compressor_.compress(chunk_.data(), chunk_.size()));
        }
        chunk_bytes_in_ += records_size;
        chunk_bytes_out_ += records.size;
        const std::string_view compression = compression_name(options_.compression);
        // A chunk holding only schema and channel records has no message times, so 0 is written.
        const std::uint64_t start_time = chunk_times_.empty ? 0 : chunk_times_.start;
        const std::uint64_t end_time = chunk_times_.empty ? 0 : chunk_times_.end;

        chunk_head_.clear();
        const std::size_t length_at = begin_record(chunk_head_, kChunk);
        chunk_head_.put_u64(start_time);
        chunk_head_.put_u64(end_time);
        chunk_head_.put_u64(records_size);
        chunk_head_.put_u32(records_crc);
        put_string(chunk_head_, compression, "compression");
        chunk_head_.put_u64(records.size);
        // The chunk's content length adds the records, which are written as a separate piece after
        // chunk_head_.
        ByteBuffer::store_le(chunk_head_.data() + length_at,
                             chunk_head_.size() - length_at - 8 + records.size, 8);

        // position_ already counts a chunk still in flight, because it advances at submit(). So
        // this is the file offset this chunk will have.
        const std::uint64_t chunk_start = position_;
        const std::uint64_t chunk_length = chunk_head_.size() + records.size;
        const std::uint64_t index_start = chunk_start + chunk_length;

        // One message index per channel, in channel order, each listing the channel's
        // messages in the order they were written.
        message_index_.clear();
        index_offsets_.clear();
        // Sorting gives the message indexes and the chunk index entries in channel-id order.
        std::sort(chunk_channels_.begin(), chunk_channels_.end());
        for (const std::uint16_t channel : chunk_channels_) {
            std::vector<IndexEntry>& entries = channels_[channel - 1].chunk_index;
            index_offsets_.emplace_back(channel, index_start + message_index_.size());
            // For example, three messages give 2 + 4 + 48 = 54 content bytes.
            const std::size_t record_length = 2 + 4 + entries.size() * 16;
            message_index_.put_u8(kMessageIndex);
            message_index_.put_u64(record_length);
            message_index_.put_u16(channel);
            message_index_.put_u32(length32(entries.size() * 16, "message index"));
            std::uint8_t* at = message_index_.append(entries.size() * 16);
            for (const IndexEntry& entry : entries) {
                ByteBuffer::store_le(at, entry.log_time, 8);
                ByteBuffer::store_le(at + 8, entry.offset, 8);
                at += 16;
            }
            // Clearing the entries makes the next chunk list this channel again on its first
            // message.
            entries.clear();
        }

        // Waiting metadata goes out right after this chunk's message indexes. pending_ takes the
        // other buffer, which the background job has finished with.
        std::swap(pending_, pending_out_);
        const std::array<ConstBytes, 4> pieces = {bytes_of(chunk_head_), records,
                                                  bytes_of(message_index_), bytes_of(pending_out_)};
        if (background_) {
            // The records stay where they are while chunk_ takes the other buffer.
            std::swap(chunk_, chunk_out_);
            background_->submit(pieces.data(), pieces.size());
            for (const ConstBytes& piece : pieces) {
                // position_ advances at submit() rather than when the write completes.
                position_ += piece.size;
            }
        } else {
            emit(pieces.data(), pieces.size());
        }

        data_crc_ = crc32_update(data_crc_, chunk_head_.data(), chunk_head_.size());
        if (options_.compression == Compression::kNone) {
            // The records went out as they are: their CRC is known already.
            data_crc_ = crc32_combine(data_crc_, records_crc, records.size);
        } else {
            data_crc_ = crc32_update(data_crc_, records.data, records.size);
        }
        data_crc_ = crc32_update(data_crc_, message_index_.data(), message_index_.size());
        data_crc_ = crc32_update(data_crc_, pending_out_.data(), pending_out_.size());
        // The metadata lands directly after the message index records.
        note_pending_metadata_written(index_start + message_index_.size());

        const std::size_t index_length_at = begin_record(chunk_indexes_, kChunkIndex);
        chunk_indexes_.put_u64(start_time);
        chunk_indexes_.put_u64(end_time);
        chunk_indexes_.put_u64(chunk_start);
        chunk_indexes_.put_u64(chunk_length);
        // Each entry is a 2-byte channel and an 8-byte offset, 10 bytes.
        chunk_indexes_.put_u32(length32(index_offsets_.size() * 10, "chunk index"));
        for (const auto& [channel, offset] : index_offsets_) {
            chunk_indexes_.put_u16(channel);
            chunk_indexes_.put_u64(offset);
        }
        chunk_indexes_.put_u64(message_index_.size());
        put_string(chunk_indexes_, compression, "compression");
        chunk_indexes_.put_u64(records.size);
        chunk_indexes_.put_u64(records_size);
        end_record(chunk_indexes_, index_length_at);
    } catch (...) {
        state_ = State::kFailed;
        throw;
    }
    // The open chunk's state is reset only on success. After a failure the writer is kFailed and
    // takes no more calls.
    ++chunk_count_;
    chunk_.clear();
    chunk_channels_.clear();
    chunk_times_ = TimeRange{};
}

// An estimate built from upper bounds and from what is already buffered.
std::uint64_t McapWriter::bytes_pending(double open_chunk_ratio) const {
    // Upper bounds of the fixed parts: a chunk record's head, a chunk index, a message index
    // record's head, the statistics, and the data end, summary offsets, footer and magic.
    constexpr std::uint64_t kChunkHead = 64;
    constexpr std::uint64_t kChunkIndex = 96;
    constexpr std::uint64_t kMessageIndexHead = 15;
    constexpr std::uint64_t kStatistics = 64;
    // 13 for the data end, 26 for each summary offset record (1 + 8 + 1 + 8 + 8), 29 for the
    // footer, and 8 for the magic.
    constexpr std::uint64_t kEnd = 13 + 6 * 26 + 29 + 8;
    std::uint64_t pending = pending_.size() + summary_schemas_.size() + summary_channels_.size() +
                            kStatistics + 10 * channels_.size() + chunk_indexes_.size() +
                            metadata_indexes_.size() + kEnd;
    for (const PendingMetadata& metadata : pending_metadata_) {
        // A metadata index is 29 bytes plus the name, which is bounded here by 32 plus the name.
        pending += 32 + metadata.name.size();  // its metadata index
    }
    if (!chunk_.empty()) {
        pending +=
            kChunkHead +
            static_cast<std::uint64_t>(static_cast<double>(chunk_.size()) * open_chunk_ratio) +
            kChunkIndex + 10 * chunk_channels_.size();
        for (const std::uint16_t channel : chunk_channels_) {
            // 15 is the opcode, the length, the channel and the entries' byte count. Each entry
            // adds 16 bytes.
            pending += kMessageIndexHead + 16 * channels_[channel - 1].chunk_index.size();
        }
    }
    return pending;
}

void McapWriter::finish() {
    require_open("finish");
    // The last chunk may be submitted to the background. The emit() below waits for it, so its
    // failure is thrown from finish().
    flush_chunk();

    ByteBuffer out;
    out.put_u8(kDataEnd);
    out.put_u64(4);
    out.put_u32(data_crc_);
    // The summary starts right after the data end record.
    const std::uint64_t summary_start = position_ + out.size();

    // The summary, grouped by opcode; each group is located by a summary offset record.
    struct Group {
        Opcode opcode;
        std::uint64_t start;
        std::uint64_t length;
    };
    std::vector<Group> groups;
    // An empty group writes no records and gets no summary offset.
    const auto add_group = [&](Opcode opcode, const ByteBuffer& records) {
        if (!records.empty()) {
            // The group's file offset: what has been written so far plus its place in `out`.
            groups.push_back({opcode, position_ + out.size(), records.size()});
            out.put_bytes(records.data(), records.size());
        }
    };
    add_group(kSchema, summary_schemas_);
    add_group(kChannel, summary_channels_);

    ByteBuffer statistics;
    const std::size_t length_at = begin_record(statistics, kStatistics);
    statistics.put_u64(message_count_);
    statistics.put_u16(schema_count_);
    statistics.put_u32(static_cast<std::uint32_t>(channels_.size()));
    statistics.put_u32(0);  // attachments
    statistics.put_u32(metadata_count_);
    statistics.put_u32(chunk_count_);
    statistics.put_u64(message_times_.empty ? 0 : message_times_.start);
    statistics.put_u64(message_times_.empty ? 0 : message_times_.end);
    statistics.put_u32(length32(channels_.size() * 10, "statistics"));
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        statistics.put_u16(static_cast<std::uint16_t>(i + 1));
        statistics.put_u64(channels_[i].message_count);
    }
    end_record(statistics, length_at);
    add_group(kStatistics, statistics);
    add_group(kChunkIndex, chunk_indexes_);
    add_group(kMetadataIndex, metadata_indexes_);

    const std::uint64_t summary_offset_start = position_ + out.size();
    for (const Group& group : groups) {
        out.put_u8(kSummaryOffset);
        // The content length, 17, is the group opcode plus two 8-byte fields.
        out.put_u64(1 + 8 + 8);
        out.put_u8(group.opcode);
        out.put_u64(group.start);
        out.put_u64(group.length);
    }
    out.put_u8(kFooter);
    // The content length, 20, is two 8-byte offsets plus the 4-byte CRC.
    out.put_u64(8 + 8 + 4);
    out.put_u64(summary_start);
    out.put_u64(summary_offset_start);
    // From the summary's first byte through the footer's summary offset start.
    const std::uint32_t summary_crc =
        crc32_update(0, out.data() + kDataEndLength, out.size() - kDataEndLength);
    out.put_u32(summary_crc);
    out.put_bytes(kMagic.data(), kMagic.size());

    const ConstBytes piece = bytes_of(out);
    emit(&piece, 1);
    // finish() reaches this only after a successful emit(). A failed emit() leaves the writer
    // kFailed instead.
    state_ = State::kFinished;
}

}  // namespace orvex::mcap
