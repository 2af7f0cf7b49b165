/*
 * Opens the recording file once at construction and writes each received chunk straight to the
 * descriptor with ::write, with no buffering of its own. The first failed write closes the
 * descriptor, so every later append does nothing and recording() reports false.
 */
#include "ros1/raw_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvex {

RawRecorder::RawRecorder(const std::string& path, std::ostream& console)
    : path_(path), console_(console) {
    // O_APPEND adds to an existing recording instead of overwriting it.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ == -1) {
        console_ << "[WARN] Cannot open '" << path_ << "' for recording (" << std::strerror(errno)
                 << "): the received bytes are not recorded." << std::endl;
    }
}

RawRecorder::~RawRecorder() { stop(); }

void RawRecorder::stop() {
    if (fd_ != -1) {
        ::close(fd_);
        fd_ = -1;
    }
}

void RawRecorder::append(const std::uint8_t* data, std::size_t size) {
    std::size_t written = 0;
    // A partial write loops on the rest: 100 bytes whose first write takes 60 continue at offset
    // 60 for the remaining 40.
    while (fd_ != -1 && written < size) {
        const ssize_t n = ::write(fd_, data + written, size - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n == -1 && errno == EINTR) {
            continue;
        } else {
            // A write that returns 0 sets no errno, so it is reported as ENOSPC.
            const int error = n == -1 ? errno : ENOSPC;
            console_ << "[WARN] Writing to '" << path_ << "' failed (" << std::strerror(error)
                     << "): recording stopped." << std::endl;
            // stop() sets fd_ to -1, which ends this loop.
            stop();
        }
    }
}

}  // namespace orvex
