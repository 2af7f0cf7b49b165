#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

namespace orvex {

// Appends every byte received from the host to a file, exactly as received and unbuffered,
// so that a field recording survives the node being killed and can be replayed through the
// simulated host. A file that cannot be opened, or a write that fails, is reported with one
// line; the node then runs on without recording.
class RawRecorder {
public:
    RawRecorder(const std::string& path, std::ostream& console);
    ~RawRecorder();

    RawRecorder(const RawRecorder&) = delete;
    RawRecorder& operator=(const RawRecorder&) = delete;

    bool recording() const { return fd_ != -1; }
    void append(const std::uint8_t* data, std::size_t size);

private:
    void stop();

    std::string path_;
    std::ostream& console_;
    int fd_ = -1;
};

}  // namespace orvex
