#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace orvex::mcap {

// A run of bytes handed to a sink; the sink does not keep it past the call.
struct ConstBytes {
    const std::uint8_t* data;
    std::size_t size;
};

// Where a writer's bytes go, in order. The writer hands over a few large pieces per call (a
// chunk with its index records), so an implementation can write them with one system call.
class ByteSink {
public:
    ByteSink() = default;
    ByteSink(const ByteSink&) = delete;
    ByteSink& operator=(const ByteSink&) = delete;
    ByteSink(ByteSink&&) = delete;
    ByteSink& operator=(ByteSink&&) = delete;
    virtual ~ByteSink() = default;

    // Takes every byte of the `count` pieces, in order, or throws.
    virtual void write(const ConstBytes* pieces, std::size_t count) = 0;
};

// Writes to an open file descriptor, which it does not own or close, gathering the pieces of
// one call into writev and resuming after short writes and EINTR. A failed write throws
// std::system_error with the errno and the name given for messages.
//
// After each call it asks the kernel to start writing those bytes out to the disk
// (sync_file_range, without waiting), so that the fsync of a finished file waits for the last
// few chunks instead of the whole file; where that is not possible (not a regular file), it is
// skipped: it is a head start, not a guarantee.
class FdSink final : public ByteSink {
public:
    FdSink(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

    void write(const ConstBytes* pieces, std::size_t count) override;

    const std::string& name() const { return name_; }

private:
    int fd_;
    std::string name_;
    std::uint64_t written_ = 0;  // bytes written by this sink, all calls together
};

}  // namespace orvex::mcap
