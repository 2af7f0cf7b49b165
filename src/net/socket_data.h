#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvex {

// Receive buffer: holds exactly the bytes of the last read, which replace the previous ones.
class SocketData {
public:
    SocketData() = default;
    virtual ~SocketData() = default;

    SocketData(const SocketData&) = delete;
    SocketData& operator=(const SocketData&) = delete;
    SocketData(SocketData&&) noexcept = default;
    SocketData& operator=(SocketData&&) noexcept = default;

    // Replaces the content with a copy of the length bytes at bytes. The storage of an
    // earlier, at least as long content is reused, so steady reads do not allocate.
    void store(const std::uint8_t* bytes, std::size_t length);

    // Null until the first store; valid until the next store or the destruction.
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace orvex
