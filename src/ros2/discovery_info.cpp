/*
 * Serializes the ParticipantEntitiesInfo message: the participant's gid, then a node list that
 * holds its one node with no readers and its writers, or is empty once the node is gone. Each gid
 * is a 16-byte GUID zero-padded to the distribution's size.
 */
#include "ros2/discovery_info.h"

#include <algorithm>

#include "cdr/cdr_writer.h"

namespace orvex::dds {

namespace {

// The gid: the GUID's bytes, zero-padded to `size`.
void write_gid(CdrWriter& cdr, const Guid& guid, std::size_t size) {
    // 24 bytes hold the largest gid: Humble writes the GUID plus 8 zero bytes, Jazzy only the
    // first 16.
    std::array<std::uint8_t, 24> gid{};
    std::copy(guid.begin(), guid.end(), gid.begin());
    cdr.write_octets(gid.data(), size);
}

}  // namespace

std::size_t gid_size(RosDistribution distribution) {
    return distribution == RosDistribution::kHumble ? 24 : 16;
}

std::vector<std::uint8_t> encode_participant_entities_info(const ParticipantEntities& entities,
                                                           RosDistribution distribution) {
    const std::size_t size = gid_size(distribution);
    std::vector<std::uint8_t> payload;
    CdrWriter cdr(payload);
    write_gid(cdr, entities.participant, size);
    // With no node present the sequence is empty and no node fields follow.
    cdr.write_sequence_length(entities.node_present ? 1 : 0);
    if (entities.node_present) {
        cdr.write_string(entities.node_namespace);
        cdr.write_string(entities.node_name);
        cdr.write_sequence_length(0);  // reader_gid_seq
        cdr.write_sequence_length(entities.writers.size());
        for (const auto& writer : entities.writers) {
            write_gid(cdr, writer, size);
        }
    }
    cdr.finish();
    return payload;
}

}  // namespace orvex::dds
