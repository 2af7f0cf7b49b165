#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/same_file.h"

namespace orvex {

// The inputs, opened up front so that an unreadable one stops the conversion before anything
// is written, and read in order as one stream.
class InputStream {
public:
    // Opens every input ("-" is standard input). Throws std::runtime_error naming the input
    // that cannot be opened or is a folder.
    explicit InputStream(const std::vector<std::string>& names);
    ~InputStream();
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    InputStream(InputStream&&) = delete;
    InputStream& operator=(InputStream&&) = delete;

    // Reads the next block into buffer; 0 at the end of the last input. Returns early, with
    // what it has (possibly nothing), when a signal interrupts the read. Throws
    // std::runtime_error naming the input that cannot be read.
    std::size_t read(std::uint8_t* buffer, std::size_t size);
    bool done() const { return current_ >= inputs_.size(); }
    // Each input's name and the file it is, for comparing with the outputs.
    std::vector<io::NamedInput> named_inputs() const;
    std::uint64_t bytes_read() const { return bytes_read_; }
    // The inputs' sizes together; known only when every input is a file.
    std::uint64_t total_size() const { return total_size_; }
    bool size_known() const { return size_known_; }

private:
    struct Input {
        std::string name;
        int fd;
    };
    std::vector<Input> inputs_;
    std::size_t current_ = 0;
    std::uint64_t bytes_read_ = 0;
    std::uint64_t total_size_ = 0;
    bool size_known_ = true;
};

}  // namespace orvex
