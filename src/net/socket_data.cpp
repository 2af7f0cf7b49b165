/*
 * Copies each read into storage that grows only when a longer read arrives.
 */
#include "net/socket_data.h"

#include <cstring>

namespace orvex {

void SocketData::store(const std::uint8_t* bytes, std::size_t length) {
    if (length > capacity_) {
        data_ = std::make_unique<std::uint8_t[]>(length);
        capacity_ = length;
    }
    // data_ stays null until a nonempty store, so an empty first store must skip memcpy.
    if (length > 0) {
        std::memcpy(data_.get(), bytes, length);
    }
    size_ = length;
}

}  // namespace orvex
