#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvex {

// A settings file (the configuration file, a parameter file) holds a few kilobytes; a larger
// one is refused unread, so that a device such as /dev/zero or a runaway file cannot fill the
// memory.
inline constexpr std::size_t kMaxSettingsFileBytes = std::size_t{1} << 20;  // 1 MiB

// The file could not be opened or read: it does not exist, is a directory, is not readable.
// what() reads "cannot read the <kind> <path>: <reason>".
class SettingsFileUnreadable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole text of the settings file at `path`, `kind` naming it in messages ("parameter
// file"). Only a regular file or a pipe is read (a symbolic link is followed). Throws
// SettingsFileUnreadable as above, and std::runtime_error naming the file when it is another
// kind of file (a device, a socket) or holds more than kMaxSettingsFileBytes.
std::string read_settings_file(const std::string& path, std::string_view kind);

}  // namespace orvex
