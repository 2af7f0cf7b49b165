#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "solution/solution_publisher.h"
#include "stream/multi_protocol_parser.h"
#include "stream/stream_quantum.h"

namespace orvex {

// What the framing found over the life of a pipeline, all connections together.
struct FrameCounts {
    std::uint64_t frames = 0;           // delivered with a valid checksum, of any class
    std::uint64_t solution_frames = 0;  // of those, solution frames (class 0x02, id 0xE0)
    std::uint64_t bad_checksum = 0;     // ended with a wrong checksum
};

// The receive path, wired once for every end: bytes from the host in, solutions out through
// a SolutionPublisher to its sink. A MultiProtocolParser holds one UbxSubParser (counting the
// frames with a wrong checksum) and, registered for "UBX", a LambdaAdapter that counts every
// frame and passes it to decode_ubx_solution_publish_ros.
class ReceivePipeline {
public:
    // Framing alone: frames are counted, nothing is decoded (for measuring the framing).
    ReceivePipeline();
    // Frames go on to `publisher`, which must outlive the pipeline.
    explicit ReceivePipeline(SolutionPublisher& publisher);
    ~ReceivePipeline();
    ReceivePipeline(const ReceivePipeline&) = delete;
    ReceivePipeline& operator=(const ReceivePipeline&) = delete;
    ReceivePipeline(ReceivePipeline&&) = delete;
    ReceivePipeline& operator=(ReceivePipeline&&) = delete;

    // A new connection to the host: the old connection's stream is ended first (finish()), so
    // that valid frames held behind a false start it ended in still come out, then the framing
    // starts afresh (a frame the old connection cut off is dropped) and the publisher may print
    // its warnings once again. The counts go on.
    void start_connection();

    // The bytes of one read, in order; frames completed here are published before it returns.
    void feed(const std::uint8_t* data, std::size_t size);

    // The stream has ended: the attempt still open can never complete, and the valid frames
    // held behind it are delivered (and published) now.
    void finish();

    // The framer's byte counts of the current stream: held for an attempt in progress; settled
    // as in no frame; since the end of the last frame delivered (after finish(): the bytes at
    // the end of the stream in no complete frame).
    std::size_t pending_bytes() const { return parser_->pending_bytes(); }
    std::uint64_t discarded_bytes() const { return parser_->discarded_bytes(); }
    std::uint64_t bytes_after_last_frame() const { return parser_->bytes_after_last_frame(); }

    const FrameCounts& counts() const { return counts_; }

    // Called with every frame delivered, before it is decoded; empty: none.
    using FrameObserver = std::function<void(const std::shared_ptr<StreamQuantum>&)>;
    void set_frame_observer(FrameObserver observer) { frame_observer_ = std::move(observer); }

private:
    void on_frame(std::shared_ptr<StreamQuantum> quantum);

    SolutionPublisher* publisher_;  // null: framing alone
    FrameCounts counts_;
    FrameObserver frame_observer_;
    std::unique_ptr<MultiProtocolParser> parser_;
};

}  // namespace orvex
