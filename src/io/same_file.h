#pragma once

#include <sys/types.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Whether two names, or a name and an open file, are the same file.
namespace orvex::io {

// A file as the system knows it, whatever its names.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }
};

// The file a name leads to, symbolic links followed; nothing when there is none.
std::optional<FileIdentity> identity_of(const std::string& path);
// The file an open descriptor reads or writes; nothing for a pipe, a socket or a terminal,
// which no name can replace.
std::optional<FileIdentity> identity_of_open_file(int fd);

// One spelling for a name that may not exist yet: its folder absolute with symbolic links
// resolved ("./a.bag", "a.bag" and "x/../a.bag" agree), and its last part as written.
std::string normal_path(const std::string& path);

// The descriptor that a name stands for, when it is one of the system's names of an open
// descriptor of this process (/dev/stdout, /dev/fd/N, /proc/self/fd/N), reached through any
// links: writing to such a name means writing to the descriptor, never replacing a file.
std::optional<int> descriptor_named(const std::string& path);

// A file that is read while outputs are written.
struct NamedInput {
    std::string name;
    std::optional<FileIdentity> identity;
};

// Two names that must not be one file: an output and an input, or two outputs.
struct Clash {
    std::string output;
    std::string other;
    bool other_is_input = false;
};

// The first output that is an input (same device and inode) or the same file as another output
// (same normal path, or same device and inode when both exist); nothing when all are apart.
std::optional<Clash> find_clash(const std::vector<std::string>& outputs,
                                const std::vector<NamedInput>& inputs);

// The outputs of one run, claimed one by one as their names become known (each part of a split
// output when it is opened): a name that is an input, or the same file as an output claimed
// before, is refused. Each claim costs the same however many came before.
class OutputClaims {
public:
    explicit OutputClaims(std::vector<NamedInput> inputs) : inputs_(std::move(inputs)) {}

    // Claims `path`; `label` is how messages name it. Returns the clash instead, with the
    // labels of both, when it is not apart from the inputs and earlier claims.
    std::optional<Clash> claim(const std::string& path, const std::string& label);

private:
    std::vector<NamedInput> inputs_;
    std::map<std::string, std::string> by_normal_path_;  // label of each claim
    std::map<std::pair<dev_t, ino_t>, std::string> by_identity_;
};

}  // namespace orvex::io
