/*
 * Tells whether names and open descriptors reach the same file, either by device and inode or by
 * one normalized spelling of the name, and finds names that stand for this process's own
 * descriptors. identity_of and identity_of_open_file give a FileIdentity only for regular files,
 * folders and block devices. normal_path gives one spelling even to names that do not exist yet.
 * OutputClaims::claim checks a name first against the inputs and then against earlier claims,
 * recording each accepted name in two maps, so find_clash checks a list of outputs in one pass.
 */
#include "io/same_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace orvex::io {
namespace {

namespace fs = std::filesystem;

std::optional<FileIdentity> identity(const struct stat& status) {
    // Pipes, sockets, terminals and character devices get no identity, so claim() can compare them
    // only by normal path.
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) && !S_ISBLK(status.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

// N of ".../fd/N" under one of the folders that list this process's descriptors.
std::optional<int> descriptor_in_listing(const fs::path& path) {
    const std::string folder = path.parent_path().string();
    // This process's own numbered folder counts too: pid 4321 gives "/proc/4321/fd".
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd";
    if (folder != "/proc/self/fd" && folder != "/dev/fd" && folder != own &&
        folder != "/proc/thread-self/fd") {
        return std::nullopt;
    }
    const std::string number = path.filename().string();
    // Nine digits at most keeps stoi within an int (999999999 fits); "0012" passes and reads as
    // 12.
    if (number.empty() || number.size() > 9 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(number);
}

}  // namespace

std::optional<int> descriptor_named(const std::string& path) {
    std::error_code error;
    // lexically_normal folds "x/../a" without following links; the loop below follows them one hop
    // at a time.
    fs::path at = fs::absolute(path, error).lexically_normal();
    if (error) {
        return std::nullopt;
    }
    constexpr int kMostLinks = 40;  // as the system follows them
    for (int hop = 0; hop < kMostLinks; ++hop) {
        if (const auto number = descriptor_in_listing(at)) {
            return number;
        }
        // The folders on the way may be links as well (/dev/fd leads to /proc/self/fd).
        const fs::path folder = fs::weakly_canonical(at.parent_path(), error);
        // When the folder cannot be resolved, the unresolved spelling is kept and readlink is
        // tried on it as it stands.
        if (!error) {
            at = folder / at.filename();
            if (const auto number = descriptor_in_listing(at)) {
                return number;
            }
        }
        std::array<char, PATH_MAX> target{};
        // A name that is not a symbolic link fails readlink, which ends the search with nothing:
        // only link chains that end in a descriptor listing count.
        const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
        // A length equal to the buffer may be cut short, so it is refused rather than followed.
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
            return std::nullopt;
        }
        const fs::path next(std::string(target.data(), static_cast<std::size_t>(length)));
        // A relative target is taken from the link's own folder: "fd/1" read at /dev/stdout
        // becomes /dev/fd/1, which the next hop checks.
        at = (next.is_absolute() ? next : at.parent_path() / next).lexically_normal();
    }
    return std::nullopt;
}

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return identity(status);
}

std::optional<FileIdentity> identity_of_open_file(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    return identity(status);
}

std::string normal_path(const std::string& path) {
    const fs::path written(path);
    std::error_code error;
    // Only the folder is resolved, and the last part stays as written, so a name not yet created
    // still gets a spelling; when resolving fails, the absolute folder is kept.
    fs::path folder = fs::absolute(written, error).parent_path();
    const fs::path resolved = fs::weakly_canonical(folder, error);
    if (!error) {
        folder = resolved;
    }
    return (folder.lexically_normal() / written.filename()).string();
}

std::optional<Clash> find_clash(const std::vector<std::string>& outputs,
                                const std::vector<NamedInput>& inputs) {
    OutputClaims claims(inputs);
    for (const std::string& output : outputs) {
        if (auto clash = claims.claim(output, output)) {
            return clash;
        }
    }
    return std::nullopt;
}

std::optional<Clash> OutputClaims::claim(const std::string& path, const std::string& label) {
    const std::optional<FileIdentity> identity = identity_of(path);
    for (const NamedInput& input : inputs_) {
        // An input clash needs both identities, so a name that does not exist yet never matches an
        // input.
        if (identity && input.identity && *identity == *input.identity) {
            return Clash{label, input.name, true};
        }
    }
    const std::string normal = normal_path(path);
    if (const auto same = by_normal_path_.find(normal); same != by_normal_path_.end()) {
        // The earlier claim's label goes first in the Clash and the new one second.
        return Clash{same->second, label, false};
    }
    if (identity) {
        const auto same = by_identity_.find({identity->device, identity->inode});
        if (same != by_identity_.end()) {
            return Clash{same->second, label, false};
        }
        // Recorded only when the name exists, so a later name reaching the same inode through a
        // link or hard link clashes even when spelled differently.
        by_identity_.emplace(std::make_pair(identity->device, identity->inode), label);
    }
    // The maps gain entries only for a claim with no clash, so each key keeps its first label.
    by_normal_path_.emplace(normal, label);
    return std::nullopt;
}

}  // namespace orvex::io
