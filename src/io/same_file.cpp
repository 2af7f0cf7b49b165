#include "io/same_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace orvex::io {
namespace {

namespace fs = std::filesystem;

std::optional<FileIdentity> identity(const struct stat& status) {
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode) && !S_ISBLK(status.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

}  // namespace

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
    fs::path folder = fs::absolute(written, error).parent_path();
    const fs::path resolved = fs::weakly_canonical(folder, error);
    if (!error) {
        folder = resolved;
    }
    return (folder.lexically_normal() / written.filename()).string();
}

std::optional<Clash> find_clash(const std::vector<std::string>& outputs,
                                const std::vector<NamedInput>& inputs) {
    std::vector<std::string> normal;
    std::vector<std::optional<FileIdentity>> identities;
    for (const std::string& output : outputs) {
        normal.push_back(normal_path(output));
        identities.push_back(identity_of(output));
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (const NamedInput& input : inputs) {
            if (identities[i] && input.identity && *identities[i] == *input.identity) {
                return Clash{outputs[i], input.name, true};
            }
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (normal[i] == normal[j] ||
                (identities[i] && identities[j] && *identities[i] == *identities[j])) {
                return Clash{outputs[j], outputs[i], false};
            }
        }
    }
    return std::nullopt;
}

}  // namespace orvex::io
