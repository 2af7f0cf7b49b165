#include "ros2/discovery_info.h"

namespace orvex::dds {

namespace {

// Plain XCDR1 little-endian: values aligned to their size relative to the body after the
// 4-byte encapsulation header.
class CdrBuffer {
public:
    CdrBuffer() : bytes_{0x00, 0x01, 0x00, 0x00} {}

    void put_u32(std::uint32_t value) {
        align(4);
        for (int shift = 0; shift < 32; shift += 8) {
            bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void put_string(const std::string& text) {
        put_u32(static_cast<std::uint32_t>(text.size() + 1));
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        bytes_.push_back(0);
    }
    void put_gid(const Guid& guid, std::size_t size) {
        bytes_.insert(bytes_.end(), guid.begin(), guid.end());
        bytes_.insert(bytes_.end(), size - guid.size(), 0);
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    void align(std::size_t n) {
        while ((bytes_.size() - 4) % n != 0) {
            bytes_.push_back(0);
        }
    }

    std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::size_t gid_size(RosDistribution distribution) {
    return distribution == RosDistribution::kHumble ? 24 : 16;
}

std::vector<std::uint8_t> encode_participant_entities_info(const ParticipantEntities& entities,
                                                           RosDistribution distribution) {
    const std::size_t size = gid_size(distribution);
    CdrBuffer cdr;
    cdr.put_gid(entities.participant, size);
    cdr.put_u32(entities.node_present ? 1 : 0);
    if (entities.node_present) {
        cdr.put_string(entities.node_namespace);
        cdr.put_string(entities.node_name);
        cdr.put_u32(0);  // reader_gid_seq
        cdr.put_u32(static_cast<std::uint32_t>(entities.writers.size()));
        for (const auto& writer : entities.writers) {
            cdr.put_gid(writer, size);
        }
    }
    return cdr.take();
}

}  // namespace orvex::dds
