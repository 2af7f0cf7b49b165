#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <optional>
#include <string>

// The one loop that writes a block of bytes whole.
namespace orvex::io {

// Writes every byte of the `count` pieces, in order, at the file position or, with `offset`,
// from that offset on (the file position stays). Goes on after partial writes and EINTR; the
// pieces are used up as they go out. Throws std::system_error with the errno and `name` as
// its text when the system refuses the bytes (a write that takes none counts as EIO).
void write_all(int fd, iovec* pieces, std::size_t count, const std::string& name,
               std::optional<off_t> offset = std::nullopt);

// The same for one piece.
void write_all(int fd, const void* data, std::size_t size, const std::string& name,
               std::optional<off_t> offset = std::nullopt);

}  // namespace orvex::io
