#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

// One complete frame cut from the byte stream: its bytes exactly as received and a few
// header values already decoded. Always created with std::make_shared and shared by pointer.
class StreamQuantum : public std::enable_shared_from_this<StreamQuantum> {
public:
    using Bytes = std::vector<std::uint8_t>;

    StreamQuantum(const std::map<std::string, std::uint64_t>& meta, std::unique_ptr<Bytes> frame)
        : int_meta_(meta), bytes(std::move(frame)), length(bytes ? bytes->size() : 0) {}

    // Value stored under key; an absent key is inserted with value 0 first.
    std::uint64_t& int_meta(const char* key) { return int_meta_[key]; }
    const std::map<std::string, std::uint64_t>& int_meta_map() const { return int_meta_; }

private:
    std::map<std::string, std::uint64_t> int_meta_;

public:
    std::unique_ptr<Bytes> bytes;  // sync byte through last checksum byte
    std::size_t length;            // size of bytes when the quantum was made
};

}  // namespace orvex
