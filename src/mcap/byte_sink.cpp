#include "mcap/byte_sink.h"

#include <fcntl.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace orvex::mcap {

void FdSink::write(const ConstBytes* pieces, std::size_t count) {
    const std::uint64_t start = written_;
    // A few pieces at a time: the writer never passes more than a handful per call.
    constexpr std::size_t kBatch = 8;
    std::array<iovec, kBatch> vectors{};
    while (count > 0) {
        std::size_t used = 0;
        for (; used < kBatch && used < count; ++used) {
            vectors[used].iov_base = const_cast<std::uint8_t*>(pieces[used].data);
            vectors[used].iov_len = pieces[used].size;
        }
        pieces += used;
        count -= used;

        std::size_t first = 0;
        while (first < used) {
            if (vectors[first].iov_len == 0) {
                ++first;
                continue;
            }
            const ssize_t written =
                ::writev(fd_, vectors.data() + first, static_cast<int>(used - first));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw std::system_error(errno, std::generic_category(), name_);
            }
            if (written == 0) {
                // Nothing taken of a non-empty request: no progress would ever be made.
                throw std::system_error(EIO, std::generic_category(), name_);
            }
            auto done = static_cast<std::size_t>(written);
            written_ += done;
            while (first < used && done >= vectors[first].iov_len) {
                done -= vectors[first].iov_len;
                ++first;
            }
            if (first < used) {
                vectors[first].iov_base =
                    static_cast<std::uint8_t*>(vectors[first].iov_base) + done;
                vectors[first].iov_len -= done;
            }
        }
    }
    // The range as this sink wrote it, which is where the file's offsets are when the sink
    // started at the beginning of the file; errors (a pipe, a device) only mean no head start.
    if (written_ > start) {
        ::sync_file_range(fd_, static_cast<off64_t>(start), static_cast<off64_t>(written_ - start),
                          SYNC_FILE_RANGE_WRITE);
    }
}

}  // namespace orvex::mcap
