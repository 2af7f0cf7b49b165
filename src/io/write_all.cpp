/*
 * Writes scattered pieces whole with writev, or pwritev at an offset, looping over partial writes
 * by advancing through the caller's iovec array in place. The one-piece form wraps its buffer in a
 * single iovec.
 */
#include "io/write_all.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvex::io {

void write_all(int fd, iovec* pieces, std::size_t count, const std::string& name,
               std::optional<off_t> offset) {
    std::size_t first = 0;
    // Leading empty pieces are skipped, so nothing left to write ends the loop at once.
    while (first < count && pieces[first].iov_len == 0) {
        ++first;
    }
    while (first < count) {
        const int left = static_cast<int>(count - first);
        const ssize_t written = offset ? ::pwritev(fd, pieces + first, left, *offset)
                                       : ::writev(fd, pieces + first, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            throw std::system_error(written == 0 ? EIO : errno, std::generic_category(), name);
        }
        if (offset) {
            *offset += written;
        }
        auto done = static_cast<std::size_t>(written);
        // A return of 10 bytes over pieces of 4 and 8 drops the first piece and moves the second 6
        // bytes on, leaving 2.
        while (first < count && done >= pieces[first].iov_len) {
            done -= pieces[first].iov_len;
            ++first;
        }
        if (first < count) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + done;
            pieces[first].iov_len -= done;
        }
        // Empty pieces after a finished one are skipped, so no call starts at a zero-length piece.
        while (first < count && pieces[first].iov_len == 0) {
            ++first;
        }
    }
}

void write_all(int fd, const void* data, std::size_t size, const std::string& name,
               std::optional<off_t> offset) {
    iovec piece{const_cast<void*>(data), size};
    write_all(fd, &piece, 1, name, offset);
}

}  // namespace orvex::io
