/*
 * Writes a file so that it appears under its final name complete or not at all. The constructor
 * creates a hidden temporary file in the same directory; write collects bytes in a 1 MiB buffer
 * that flush empties into it. commit flushes, syncs, closes and renames, and without a successful
 * commit the destructor removes the temporary file. commit is the last call on an object, as it
 * leaves no descriptor open.
 */
#include "tools/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvex::sim {

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

bool exists(const std::string& path) {
    struct stat info {};
    // lstat, so a dangling symbolic link also counts as an existing name.
    return ::lstat(path.c_str(), &info) == 0;
}

// The permissions a newly created file gets: 0666 less the process's umask.
mode_t created_file_mode() {
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

std::string exists_message(const std::string& path) {
    return path + " exists; --force replaces it";
}

OutputFile::OutputFile(std::string path, bool replace) : path_(std::move(path)), replace_(replace) {
    if (!replace_ && exists(path_)) {
        throw std::runtime_error(exists_message(path_));
    }
    // Hidden beside the final name, as the converter's: .<name>.tmp-XXXXXX
    const std::size_t slash = path_.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    // out/run.ubx gives out/.run.ubx.tmp-XXXXXX and run.ubx gives .run.ubx.tmp-XXXXXX; staying in
    // one directory keeps the rename on one file system.
    std::string name = path_.substr(0, base) + "." + path_.substr(base) + ".tmp-XXXXXX";
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        throw system_error("cannot create " + path_);
    }
    temporary_path_ = name;
    // mkostemp creates the file with mode 0600; this gives it the mode an ordinary new file would
    // get.
    if (::fchmod(fd_, created_file_mode()) != 0) {
        // Built before discard, whose close and unlink may change errno.
        const std::runtime_error error = system_error("cannot create " + path_);
        discard();
        throw error;
    }
    buffer_.reserve(kBlockBytes);
}

OutputFile::~OutputFile() {
    if (!committed_) {
        discard();
    }
}

void OutputFile::write(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        // Fills the buffer up to one block and flushes it when full: 2.5 MiB into an empty buffer
        // gives two 1 MiB writes and leaves 0.5 MiB buffered.
        const std::size_t take = std::min(size, kBlockBytes - buffer_.size());
        buffer_.insert(buffer_.end(), data, data + take);
        data += take;
        size -= take;
        if (buffer_.size() == kBlockBytes) {
            flush();
        }
    }
}

void OutputFile::flush() {
    const std::uint8_t* data = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        const ssize_t done = ::write(fd_, data, left);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        // A short write continues from where it stopped; a return of 0 becomes EIO so that the
        // message carries a reason.
        if (done <= 0) {
            if (done == 0) {
                errno = EIO;
            }
            throw system_error("cannot write " + path_);
        }
        data += done;
        left -= static_cast<std::size_t>(done);
        written_ += static_cast<std::uint64_t>(done);
    }
    buffer_.clear();
}

void OutputFile::commit() {
    flush();
    if (::fsync(fd_) != 0) {
        throw system_error("cannot write " + path_);
    }
    // fd_ is cleared before close, so a failed close is not followed by a second close in discard.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        throw system_error("cannot write " + path_);
    }
    int renamed = 0;
    if (replace_) {
        renamed = ::rename(temporary_path_.c_str(), path_.c_str());
    } else {
        renamed = ::renameat2(AT_FDCWD, temporary_path_.c_str(), AT_FDCWD, path_.c_str(),
                              RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL) {
            // A file system without the flag: a hard link fails just as well on an existing name.
            renamed = ::link(temporary_path_.c_str(), path_.c_str());
            if (renamed == 0) {
                ::unlink(temporary_path_.c_str());
            }
        }
    }
    if (renamed != 0) {
        // EEXIST means the name appeared after the constructor's check; RENAME_NOREPLACE and link
        // refuse it instead of overwriting.
        if (errno == EEXIST) {
            throw std::runtime_error(exists_message(path_));
        }
        throw system_error("cannot rename " + temporary_path_ + " to " + path_);
    }
    committed_ = true;
}

void OutputFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_path_.empty()) {
        ::unlink(temporary_path_.c_str());
    }
}

}  // namespace orvex::sim
