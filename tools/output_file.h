#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file written whole or not at all.
namespace orvex::sim {

// Writes under a hidden temporary name beside the final one (.<name>.tmp-XXXXXX) in large
// blocks, syncs and renames when complete, so that the final name never holds a partial file.
// Without commit() (an error, a stop) the temporary file is removed and the final name is left
// as it was.
class OutputFile {
public:
    // Throws std::runtime_error when path exists and replace is false, or when the temporary
    // file cannot be created (missing or unwritable folder).
    OutputFile(std::string path, bool replace);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws std::runtime_error when the system refuses the bytes (full disk, size limit).
    void write(const std::uint8_t* data, std::size_t size);
    // Writes what is buffered, syncs and renames to the final name. Throws std::runtime_error on
    // failure, and when the final name appeared meanwhile without replace.
    void commit();

    std::uint64_t bytes_written() const { return written_ + buffer_.size(); }
    const std::string& path() const { return path_; }
    const std::string& temporary_path() const { return temporary_path_; }

private:
    void flush();
    void discard();

    std::string path_;
    bool replace_;
    std::string temporary_path_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t written_ = 0;
    bool committed_ = false;
};

// "<path> exists; --force replaces it"
std::string exists_message(const std::string& path);

}  // namespace orvex::sim
