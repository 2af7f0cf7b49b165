#include "io/atomic_output.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "io/write_all.h"

namespace orvex::io {
namespace {

// The end of every temporary name; the six X are mkostemp's.
constexpr std::string_view kTemporaryEnd = ".orvex.tmp-XXXXXX";

bool name_exists(const std::string& path, struct stat* status = nullptr) {
    struct stat own {};
    return ::lstat(path.c_str(), status != nullptr ? status : &own) == 0;
}

// Whether an existing name may be replaced: a file, or a link that leads to a file (followed
// through every link). A device, a pipe, a folder or a link to one never is: /dev/stdout is a
// link to the terminal or pipe of standard output.
bool leads_to_a_file(const std::string& path) {
    struct stat target {};
    return ::stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode);
}

// The longest name the folder takes; 255 when the system does not say.
std::size_t longest_name(const std::string& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : std::size_t{255};
}

// Whether a name in a folder is a temporary name of an output: ".", the final name (cut short
// where it had to be), ".orvex.tmp-" and six letters or digits.
bool is_temporary_name(std::string_view name) {
    const std::size_t random = 6;
    const std::string_view end = kTemporaryEnd.substr(0, kTemporaryEnd.size() - random);
    if (name.size() < 2 + kTemporaryEnd.size() || name.front() != '.') {
        return false;
    }
    const std::size_t at = name.size() - kTemporaryEnd.size();
    if (name.substr(at, end.size()) != end) {
        return false;
    }
    return std::all_of(name.end() - random, name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// The permissions a newly created file gets: 0666 less the process's umask.
mode_t created_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

int rename_flags(const std::string& from, const std::string& to, unsigned int flags) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

// Every distinct folder of the outputs, each with the first output's path for messages.
std::vector<std::pair<std::string, std::string>> folders_of(
    const std::vector<AtomicOutput*>& outputs) {
    std::vector<std::pair<std::string, std::string>> folders;
    for (const AtomicOutput* output : outputs) {
        const std::string folder = folder_of(output->path());
        if (std::none_of(folders.begin(), folders.end(),
                         [&folder](const auto& known) { return known.first == folder; })) {
            folders.emplace_back(folder, output->path());
        }
    }
    return folders;
}

}  // namespace

OutputError::OutputError(OutputStep step, int error_number, const std::string& path)
    : std::system_error(error_number, std::generic_category(), path), step_(step), path_(path) {}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

void sync_folder(const std::string& folder, const std::string& path_for_messages) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw OutputError(OutputStep::kSync, errno, path_for_messages);
    }
    const int synced = ::fsync(fd);
    const int error_number = errno;
    ::close(fd);
    if (synced != 0 && error_number != EINVAL && error_number != ENOTSUP) {
        throw OutputError(OutputStep::kSync, error_number, path_for_messages);
    }
}

namespace {

// ".<name>.orvex.tmp-XXXXXX" beside `path`, the name cut short to fit the folder's limit.
std::string temporary_name_for(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t limit = longest_name(folder_of(path));
    std::string name = path.substr(base);
    if (1 + name.size() + kTemporaryEnd.size() > limit && limit > 1 + kTemporaryEnd.size()) {
        name.resize(limit - 1 - kTemporaryEnd.size());
    }
    return path.substr(0, base) + "." + name + std::string(kTemporaryEnd);
}

}  // namespace

AtomicOutput::AtomicOutput(std::string path, bool replace)
    : path_(std::move(path)), replace_(replace) {
    if (name_exists(path_)) {
        // Replacing swaps the old entry out and removes it: only a file, or a link that leads
        // to one (the link goes, the file it led to stays); never a device (/dev/null, the
        // terminal behind /dev/stdout), a folder, a pipe or a socket, even when asked.
        if (!leads_to_a_file(path_)) {
            throw OutputError(OutputStep::kCreate, ENOTSUP, path_);
        }
        if (!replace_) {
            throw OutputError(OutputStep::kCreate, EEXIST, path_);
        }
    }
    const std::size_t slash = path_.rfind('/');
    const std::size_t base_length = path_.size() - (slash == std::string::npos ? 0 : slash + 1);
    if (base_length > longest_name(folder_of(path_))) {
        throw OutputError(OutputStep::kCreate, ENAMETOOLONG, path_);
    }
    std::string name = temporary_name_for(path_);
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        throw OutputError(OutputStep::kCreate, errno, path_);
    }
    temporary_path_ = name;
    // Locked while this output lives, so that another run tells it from a leftover of a run
    // that was killed; the lock goes with the process whatever ends it. Read-only, so that
    // it does not keep the file open for writing once finish() closed it.
    lock_fd_ = ::open(temporary_path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (lock_fd_ < 0 || ::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 ||
        ::fchmod(fd_, created_file_mode()) != 0 || ::fstat(fd_, &status) != 0) {
        const int error_number = errno;
        ::close(fd_);
        fd_ = -1;
        if (lock_fd_ >= 0) {
            ::close(lock_fd_);
        }
        ::unlink(temporary_path_.c_str());
        throw OutputError(OutputStep::kCreate, error_number, path_);
    }
    identity_ = {status.st_dev, status.st_ino};
}

AtomicOutput::~AtomicOutput() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    if (!committed_) {
        ::unlink(temporary_path_.c_str());
    }
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
    }
}

void AtomicOutput::write(const void* data, std::size_t size) {
    try {
        write_all(fd_, data, size, path_);
    } catch (const std::system_error& e) {
        throw OutputError(OutputStep::kWrite, e.code().value(), path_);
    }
}

void AtomicOutput::finish() {
    if (finished_) {
        return;
    }
    const int fd = std::exchange(fd_, -1);
    finished_ = true;
    const bool synced = ::fsync(fd) == 0;
    const int error_number = errno;
    if (::close(fd) != 0 || !synced) {
        throw OutputError(OutputStep::kSync, synced ? errno : error_number, path_);
    }
}

void AtomicOutput::commit() { commit_together({this}); }

void AtomicOutput::rename_into_place() {
    if (!replace_) {
        if (rename_flags(temporary_path_, path_, RENAME_NOREPLACE) == 0) {
            renamed_ = true;
            return;
        }
        if (errno == EINVAL && ::link(temporary_path_.c_str(), path_.c_str()) == 0) {
            // A file system without the flag: a hard link fails just as well on a taken name.
            ::unlink(temporary_path_.c_str());
            renamed_ = true;
            return;
        }
        throw OutputError(OutputStep::kRename, errno, path_);
    }
    // Replacing: swap with the file in place, so that it can come back if another output of
    // the same commit fails. The name may come and go meanwhile: try again a few times.
    int error_number = EEXIST;
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct stat status {};
        if (name_exists(path_, &status)) {
            if (S_ISDIR(status.st_mode)) {
                throw OutputError(OutputStep::kRename, EISDIR, path_);
            }
            if (!leads_to_a_file(path_)) {
                throw OutputError(OutputStep::kRename, ENOTSUP, path_);
            }
            if (rename_flags(temporary_path_, path_, RENAME_EXCHANGE) == 0) {
                renamed_ = true;
                holds_replaced_ = true;
                return;
            }
        } else if (rename_flags(temporary_path_, path_, RENAME_NOREPLACE) == 0) {
            renamed_ = true;
            return;
        }
        error_number = errno;
        if (error_number == EINVAL) {
            // No exchange on this file system: a plain rename, the old file cannot come back.
            if (::rename(temporary_path_.c_str(), path_.c_str()) == 0) {
                renamed_ = true;
                return;
            }
            error_number = errno;
            break;
        }
        if (error_number != ENOENT && error_number != EEXIST) {
            break;
        }
    }
    throw OutputError(OutputStep::kRename, error_number, path_);
}

void AtomicOutput::undo_rename() {
    if (!renamed_) {
        return;
    }
    renamed_ = false;
    if (holds_replaced_) {
        // The replaced file back under its name, this one back under the temporary name.
        if (rename_flags(temporary_path_, path_, RENAME_EXCHANGE) == 0) {
            holds_replaced_ = false;
        }
        return;
    }
    // Only this output's own file goes, never one that took the name meanwhile.
    struct stat status {};
    if (name_exists(path_, &status) && status.st_dev == identity_.device &&
        status.st_ino == identity_.inode) {
        ::unlink(path_.c_str());
    }
}

void AtomicOutput::drop_replaced() {
    if (holds_replaced_) {
        ::unlink(temporary_path_.c_str());
        holds_replaced_ = false;
    }
}

void commit_together(const std::vector<AtomicOutput*>& outputs) {
    for (AtomicOutput* output : outputs) {
        output->finish();
    }
    for (const AtomicOutput* output : outputs) {
        if (!output->replace_ && name_exists(output->path_)) {
            throw OutputError(OutputStep::kRename, EEXIST, output->path_);
        }
    }
    const auto folders = folders_of(outputs);
    try {
        for (AtomicOutput* output : outputs) {
            output->rename_into_place();
        }
        for (const auto& [folder, path] : folders) {
            sync_folder(folder, path);
        }
    } catch (...) {
        for (auto output = outputs.rbegin(); output != outputs.rend(); ++output) {
            (*output)->undo_rename();
        }
        for (const auto& [folder, path] : folders) {
            try {
                sync_folder(folder, path);
            } catch (const OutputError&) {
                // The error that made the commit fail is the one to report.
            }
        }
        throw;
    }
    bool dropped = false;
    for (AtomicOutput* output : outputs) {
        dropped = dropped || output->holds_replaced_;
        output->drop_replaced();
        output->committed_ = true;
    }
    if (dropped) {
        for (const auto& [folder, path] : folders) {
            try {
                sync_folder(folder, path);
            } catch (const OutputError&) {
                // Every output is in place and on the disk; only a replaced file's removal
                // may not be, and it holds the old contents under the hidden name.
            }
        }
    }
}

std::vector<Leftover> find_leftovers(const std::string& folder) {
    std::vector<Leftover> leftovers;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return leftovers;
    }
    const std::string prefix = folder == "." ? std::string() : folder + "/";
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temporary_name(entry->d_name)) {
            continue;
        }
        const std::string path = prefix + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            continue;
        }
        struct stat status {};
        // A running output holds its lock; a killed run's lock went with it.
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            leftovers.push_back({path, static_cast<std::uint64_t>(status.st_size)});
        }
        ::close(fd);
    }
    ::closedir(listing);
    std::sort(leftovers.begin(), leftovers.end(),
              [](const Leftover& a, const Leftover& b) { return a.path < b.path; });
    return leftovers;
}

}  // namespace orvex::io
