#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "io/same_file.h"

// Files that appear under their name whole or not at all.
namespace orvex::io {

// The step of an output that failed, for the programs' own wording.
enum class OutputStep {
    kCreate,  // the temporary file beside the final name
    kWrite,   // its bytes
    kSync,    // flushing it, or the folder, to the disk
    kRename,  // giving it its final name
};

// A failed output: the errno, the final name, the step. what() is "<path>: <reason>".
class OutputError : public std::system_error {
public:
    OutputError(OutputStep step, int error_number, const std::string& path);
    OutputStep step() const { return step_; }
    const std::string& path() const { return path_; }
    // The final name was taken and replacing was not allowed.
    bool name_taken() const { return code() == std::errc::file_exists; }
    // The final name is something other than a file or a link (a device, a folder, a pipe),
    // which is never replaced.
    bool not_a_file() const { return code() == std::errc::not_supported; }

private:
    OutputStep step_;
    std::string path_;
};

// A file written under a hidden temporary name beside its final one (".<name>.orvex.tmp-XXXXXX",
// same folder, so same file system; the name cut short where the folder's longest name demands
// it), locked (flock) while it lives so that a leftover of a killed run can be told from the
// file of a run under way, and given the final name by commit() once complete: the
// file is flushed to the disk (fsync) before the rename and the folder after it, so that after
// a crash the final name holds either the whole file or what it held before. Without
// `replace` an existing final name is never replaced, even one that appears while writing
// (renameat2 with RENAME_NOREPLACE). With `replace` the old file is swapped out
// (RENAME_EXCHANGE) and removed only once every output of the commit is in place. Destroyed
// without a commit (an error, a stop), it removes the temporary file and leaves the final
// name as it was.
class AtomicOutput {
public:
    // Throws OutputError (kCreate) when the temporary file cannot be created or the final
    // name is longer than its folder takes (ENAMETOOLONG); name_taken() when the final name
    // exists and replace is false; not_a_file() when it exists as something other than a file
    // or a link that leads to a file, with or without replace.
    AtomicOutput(std::string path, bool replace);
    ~AtomicOutput();
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;
    AtomicOutput(AtomicOutput&&) = delete;
    AtomicOutput& operator=(AtomicOutput&&) = delete;

    // The open temporary file, -1 after finish().
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    const std::string& temporary_path() const { return temporary_path_; }
    bool committed() const { return committed_; }

    // Writes the bytes whole; throws OutputError (kWrite).
    void write(const void* data, std::size_t size);
    // Flushes the file to the disk and closes it: no more writes. Throws OutputError (kSync).
    // commit() calls it when it has not run yet.
    void finish();
    // commit_together() of this output alone.
    void commit();

private:
    friend void commit_together(const std::vector<AtomicOutput*>& outputs);
    void rename_into_place();
    void undo_rename();
    void drop_replaced();

    std::string path_;
    bool replace_;
    std::string temporary_path_;
    FileIdentity identity_;
    int fd_ = -1;
    int lock_fd_ = -1;  // holds the lock until the output goes
    bool finished_ = false;
    bool renamed_ = false;
    bool holds_replaced_ = false;  // the temporary name holds the file that was replaced
    bool committed_ = false;
};

// Gives every output its final name, or none: each is finished (flushed and closed); every
// final name is checked before the first rename; the renames follow in order, then each
// folder is flushed. When any step fails, what this commit renamed into place is taken back
// (a replaced file returns), and the OutputError of the failed step is thrown.
void commit_together(const std::vector<AtomicOutput*>& outputs);

// Flushes a folder's entries (new, renamed and removed names) to the disk. Throws OutputError
// (kSync) naming `path_for_messages`. A file system that cannot flush folders counts as done.
void sync_folder(const std::string& folder, const std::string& path_for_messages);

// A temporary file that no running output holds: left by a run that was killed (SIGKILL, a
// crash, a power cut), or by one that a kill stopped between its renames.
struct Leftover {
    std::string path;
    std::uint64_t size = 0;
};

// The leftovers in a folder, by name; none when it cannot be read.
std::vector<Leftover> find_leftovers(const std::string& folder);

// The folder that holds a path's last part: "." for a bare name.
std::string folder_of(const std::string& path);

}  // namespace orvex::io
