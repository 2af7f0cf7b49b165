/*
 * Opens every named input in the constructor, using standard input for "-", then serves them as
 * one byte stream that moves to the next descriptor each time one reports end of file. While
 * opening, fstat adds up the sizes of regular files; any other kind, such as a pipe or terminal,
 * marks the total as unknown. The destructor closes the descriptors that were opened by name.
 */
#include "convert/input_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "convert/converter_text.h"

namespace orvex {
namespace {

std::string error_text(int error_number) { return std::generic_category().message(error_number); }

}  // namespace

InputStream::InputStream(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        Input input{name, -1};
        if (name == "-") {
            input.fd = STDIN_FILENO;
        } else {
            // O_CLOEXEC keeps the descriptor from passing into any program started later.
            input.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
            if (input.fd < 0) {
                throw std::runtime_error(std::string(converter_text::kCannotRead) + name + ": " +
                                         error_text(errno));
            }
        }
        inputs_.push_back(input);
        struct stat status {};
        // A failing fstat is passed over: the input stays in the list, adds nothing to the total
        // and leaves size_known_ as it was.
        if (::fstat(input.fd, &status) == 0) {
            if (S_ISDIR(status.st_mode)) {
                throw std::runtime_error(std::string(converter_text::kCannotRead) + name + ": " +
                                         std::string(converter_text::kIsDirectory));
            }
            if (S_ISREG(status.st_mode)) {
                total_size_ += static_cast<std::uint64_t>(status.st_size);
            } else {
                size_known_ = false;
            }
        }
    }
}

InputStream::~InputStream() {
    for (const Input& input : inputs_) {
        // Descriptors 0 to 2 are left open, so an input given as "-" never closes standard input.
        if (input.fd > STDERR_FILENO) {
            ::close(input.fd);
        }
    }
}

std::size_t InputStream::read(std::uint8_t* buffer, std::size_t size) {
    while (current_ < inputs_.size()) {
        // Each call reads from one input only, so a block never spans two inputs; a short count is
        // normal and is not the end.
        const ssize_t got = ::read(inputs_[current_].fd, buffer, size);
        if (got > 0) {
            bytes_read_ += static_cast<std::uint64_t>(got);
            return static_cast<std::size_t>(got);
        }
        if (got == 0) {
            // Zero means the current input is exhausted; the loop moves on instead of returning,
            // so 0 reaches the caller only after the last input or on EINTR.
            ++current_;
            continue;
        }
        if (errno == EINTR) {
            return 0;
        }
        throw std::runtime_error(std::string(converter_text::kCannotRead) + inputs_[current_].name +
                                 ": " + error_text(errno));
    }
    return 0;
}

std::vector<io::NamedInput> InputStream::named_inputs() const {
    std::vector<io::NamedInput> named;
    for (const Input& input : inputs_) {
        // The identity is taken from the open descriptor, so "-" is compared as whatever standard
        // input is connected to.
        named.push_back({input.name, io::identity_of_open_file(input.fd)});
    }
    return named;
}

}  // namespace orvex
