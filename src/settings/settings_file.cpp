#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvex {

namespace {

// Closes the descriptor however reading ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void unreadable(std::string_view kind, const std::string& path, int error) {
    throw SettingsFileUnreadable("cannot read the " + std::string(kind) + ' ' + path + ": " +
                                 std::strerror(error));
}

[[noreturn]] void too_large(std::string_view kind, const std::string& path) {
    throw std::runtime_error("the " + std::string(kind) + ' ' + path + " is larger than 1 MiB (" +
                             std::to_string(kMaxSettingsFileBytes) +
                             " bytes), the limit for a settings file");
}

// Directories keep the plain "Is a directory"; every other kind but a regular file or a pipe
// is refused: reading a device may never end or may change it.
void check_kind(mode_t mode, std::string_view kind, const std::string& path) {
    if (S_ISDIR(mode)) {
        unreadable(kind, path, EISDIR);
    }
    if (!S_ISREG(mode) && !S_ISFIFO(mode)) {
        throw std::runtime_error("the " + std::string(kind) + ' ' + path +
                                 " is not a regular file or a pipe");
    }
}

}  // namespace

std::string read_settings_file(const std::string& path, std::string_view kind) {
    // Looked at before it is opened: opening a device can already act on it.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        unreadable(kind, path, errno);
    }
    check_kind(status.st_mode, kind, path);
    if (S_ISREG(status.st_mode) &&
        static_cast<std::size_t>(status.st_size) > kMaxSettingsFileBytes) {
        too_large(kind, path);
    }

    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) {
        unreadable(kind, path, errno);
    }
    if (::fstat(file.get(), &status) != 0) {
        unreadable(kind, path, errno);
    }
    check_kind(status.st_mode, kind, path);  // what was opened, should the name have moved

    // One byte beyond the limit tells a file at the limit from a larger one.
    std::string text(kMaxSettingsFileBytes + 1, '\0');
    std::size_t size = 0;
    while (size < text.size()) {
        const ssize_t got = ::read(file.get(), &text[size], text.size() - size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            unreadable(kind, path, errno);
        }
        if (got == 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    if (size > kMaxSettingsFileBytes) {
        too_large(kind, path);
    }
    text.resize(size);
    return text;
}

}  // namespace orvex
