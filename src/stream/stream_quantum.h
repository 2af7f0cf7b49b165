#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex {

// One complete frame cut from the byte stream: its bytes exactly as received and a few
// header values already decoded. Always created with std::make_shared and shared by pointer.
class StreamQuantum : public std::enable_shared_from_this<StreamQuantum> {
public:
    using Bytes = std::vector<std::uint8_t>;
    using MetaMap = std::map<std::string, std::uint64_t>;
    using NamedValue = std::pair<std::string_view, std::uint64_t>;

    StreamQuantum(const MetaMap& meta, std::unique_ptr<Bytes> frame);
    // Hands the frame's bytes, if it still holds them, to the buffers for later frames.
    ~StreamQuantum();
    StreamQuantum(const StreamQuantum&) = delete;
    StreamQuantum& operator=(const StreamQuantum&) = delete;
    StreamQuantum(StreamQuantum&&) = delete;
    StreamQuantum& operator=(StreamQuantum&&) = delete;
    // The same from a few named values (names distinct); short names cost no allocation, so
    // a sub-parser makes a quantum with one allocation besides the frame's bytes.
    StreamQuantum(std::initializer_list<NamedValue> meta, std::unique_ptr<Bytes> frame);

    // Value stored under key; an absent key is inserted with value 0 first.
    std::uint64_t& int_meta(const char* key);

private:
    // The first few short names live inline; any other in overflow_.
    static constexpr std::size_t kInlineNames = 4;
    static constexpr std::size_t kInlineNameSize = 15;
    struct Named {
        std::array<char, kInlineNameSize> name;
        std::uint8_t size;
        std::uint64_t value;
    };

    std::uint64_t& add(const char* key, std::size_t key_size, std::uint64_t value);

    std::array<Named, kInlineNames> inline_;
    std::size_t inline_count_ = 0;
    MetaMap overflow_;  // long names, and any once inline_ is full

public:
    std::unique_ptr<Bytes> bytes;  // sync byte through last checksum byte
    std::size_t length;            // size of bytes when the quantum was made
};

// Buffers for collecting frames. The bytes of quanta that have ended are kept, a few per
// thread, and handed out again, so that a steady stream of frames costs no allocation for its
// bytes. A buffer handed out is empty.
std::unique_ptr<StreamQuantum::Bytes> take_frame_buffer();
void recycle_frame_buffer(std::unique_ptr<StreamQuantum::Bytes> buffer) noexcept;

}  // namespace orvex
