#pragma once

// The rmw_dds_common/msg/ParticipantEntitiesInfo message by which ROS 2 nodes learn the nodes of
// a participant (`ros2 node list`), as rmw_dds_common's GraphCache builds it
// (rmw_dds_common/src/graph_cache.cpp) and rmw_cyclonedds publishes it on "ros_discovery_info".

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ros2/dds_participant.h"

namespace orvex::dds {

// A DDS GUID as Cyclone reports it (dds_get_guid): 12-byte prefix then 4-byte entity id. ROS 2
// uses it as the entity's gid (rmw_cyclonedds_cpp/src/rmw_node.cpp, convert_guid_to_gid), zero-
// padded to the distribution's Gid size.
using Guid = std::array<std::uint8_t, 16>;

// The participant's one node and the writers it owns (it has no readers).
struct ParticipantEntities {
    Guid participant;
    std::string node_namespace;
    std::string node_name;
    std::vector<Guid> writers;
    bool node_present = true;  // false once the node is gone: an empty node list
};

// Gid size of a distribution: rmw_dds_common/msg/Gid.msg is char[24] in Humble, char[16] in
// Jazzy (RMW_GID_STORAGE_SIZE).
std::size_t gid_size(RosDistribution distribution);

// The message in XCDR1 little-endian with its encapsulation header.
std::vector<std::uint8_t> encode_participant_entities_info(const ParticipantEntities& entities,
                                                           RosDistribution distribution);

}  // namespace orvex::dds
