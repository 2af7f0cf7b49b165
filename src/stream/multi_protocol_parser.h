#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "stream/held_bytes.h"
#include "stream/stream_listener.h"
#include "stream/sub_parser.h"

namespace orvex {

// Cuts an unframed byte stream into frames through its sub-parsers.
//
// The frames delivered are, in stream order: the leftmost valid frame of the stream, then the
// leftmost valid frame that starts after its end, and so on (greedy, never overlapping). A
// frame is valid when a sub-parser, started at its first byte, completes on its last byte, and
// it is at most max_buffer_size bytes long; of frames that start at the same byte, the one
// completed first wins, ties going to the sub-parser added first. Each is delivered once, with
// exactly its bytes.
//
// One frame attempt runs at a time: every byte is offered, in the order the sub-parsers were
// added, to those still matching it. Recovery policy:
// - Bad sync byte, a byte rejected mid-frame, bad checksum: the attempt has failed, so no frame
//   starts at its first byte. That byte is discarded and the bytes after it, which the parser
//   holds, are looked at again from the second one as if they were arriving now: a frame that
//   begins inside the failed attempt (B5 B5 62 ...) is found.
// - False start (a header whose length field reaches past the frames behind it): it fails when
//   its claimed end has arrived and the checksum does not match, and is then treated as above.
//   Until then the frames inside it are held, not lost: they are delivered, in order, when it
//   fails, that is late by at most the false start's claimed length.
// - Over-long frame: an attempt that would grow beyond max_buffer_size cannot become a frame
//   the parser takes. It fails on the byte that finds it full, like any other; the bytes it
//   held are looked at again. The default limit holds the largest UBX frame.
// - End of stream: finish() fails the attempt still open, again looking at what it held, so
//   that frames waiting behind an unfinished false start come out.
//
// Work stays linear in the input however the attempts overlap (a false start every few bytes
// included): bytes that every sub-parser rejects from idle are skipped in one run, and a
// single candidate takes held bytes through take_held_in_progress, which the UBX sub-parser
// does in O(1) per payload from the held bytes' running sums; each held byte is summed once.
// While several candidates are alive, held bytes go to them one at a time.
//
// Counting: every byte fed ends up in exactly one of a delivered frame, discarded_bytes() and
// pending_bytes(). A failed attempt's bytes are not counted as discarded when it fails: only
// its first byte is; the others are counted when they are settled, as bytes of a later frame
// or as discarded. A sub-parser that counts its INVALID results counts every attempt whose
// checksum failed, those that began inside an earlier failed attempt included.
class MultiProtocolParser {
public:
    // Holds the largest UBX frame: 8 header and checksum bytes plus a 65535-byte payload.
    static constexpr std::size_t kDefaultMaxBufferSize = 8 + 65535;

    MultiProtocolParser();
    virtual ~MultiProtocolParser() = default;

    void add_sub_parser(std::shared_ptr<SubParser> sub_parser);
    // Registers the listener with every sub-parser already added that supports the protocol.
    void register_listener(const char* protocol_name,
                           const std::shared_ptr<StreamListener>& listener);
    void feed(const std::uint8_t* data, std::size_t length);
    void parse_byte(std::uint8_t byte);
    // The stream has ended: the attempt still open can never complete. It fails, and the bytes
    // it held are looked at again, until nothing is held. Feeding may go on afterwards as a
    // new stream.
    void finish();

    // Bytes held for the attempt in progress, which may still become frames.
    std::size_t pending_bytes() const;
    // Bytes settled as belonging to no frame: noise, and the bytes of failed attempts that no
    // later frame took.
    std::uint64_t discarded_bytes() const { return discarded_bytes_; }
    // Bytes fed since the end of the last frame delivered (every byte when none was). After
    // finish(): the bytes at the end of the stream that belong to no complete frame.
    std::uint64_t bytes_after_last_frame() const { return bytes_after_last_frame_; }

    std::vector<std::shared_ptr<SubParser>> sub_parsers;
    std::vector<std::shared_ptr<SubParser>> candidates;
    // The held bytes: from attempt_begin_ on those of the attempt in progress (with the bytes
    // after it when it is looked at again); before it, bytes already settled, dropped once they
    // outweigh the rest.
    std::unique_ptr<StreamQuantum::Bytes> buffer;
    std::size_t max_buffer_size = kDefaultMaxBufferSize;

private:
    // A run that outgrows the buffer adds room for the few bytes that usually follow it.
    static constexpr std::size_t kTrailerReserve = 16;

    // Leading bytes of data that every sub-parser rejects from idle.
    std::size_t count_rejected_by_all(const std::uint8_t* data, std::size_t size) const;
    // A new attempt at the held byte `at` (the next byte to arrive when at is the end).
    void start_attempt(std::size_t at);
    // Offers one byte to the candidates, dropping those that give up; returns the one that
    // completed a frame with it, or null.
    SubParser* offer(std::uint8_t byte);
    // Appends bytes that the attempt in progress took, as parse_byte appends one.
    void collect(const std::uint8_t* data, std::size_t size);
    // Delivers the held bytes [attempt_begin_, end) as the frame `completed` recognised.
    void deliver(SubParser& completed, std::size_t end);
    // The attempt in progress failed: its first byte is discarded and the held bytes after it
    // are looked at again.
    void fail_attempt();
    // Offers the held bytes from attempt_begin_ on as if they were arriving now; no attempt is
    // in progress on entry.
    void rescan();
    std::size_t attempt_size() const { return buffer ? buffer->size() - attempt_begin_ : 0; }

    std::size_t attempt_begin_ = 0;  // where in buffer the attempt in progress begins
    FletcherPrefix held_sums_;       // running sums of buffer, for take_held_in_progress
    std::uint64_t discarded_bytes_ = 0;
    std::uint64_t bytes_after_last_frame_ = 0;
};

}  // namespace orvex
