#pragma once

// The Cyclone entities of one raw CDR writer, shared by DdsWriter and the participant's
// ros_discovery_info writer.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ros2/dds_writer.h"

struct ddsi_sertype;
struct dds_topic_descriptor;

namespace orvex::dds::detail {

struct WriterEntities {
    std::int32_t topic = 0;
    std::int32_t writer = 0;
    const ddsi_sertype* sertype = nullptr;  // owned by the topic
};

// Topic and writer under publisher. The writer QoS follows rmw_cyclonedds_cpp/src/rmw_node.cpp
// (create_readwrite_qos): reliable, keep-last depth or keep-all for 0, durability with a
// matching durability service history for transient-local, autodispose off; and data
// representation XCDR1 set explicitly. Throws DdsError with Cyclone's error text.
WriterEntities create_writer_entities(std::int32_t participant, std::int32_t publisher,
                                      const std::string& dds_topic, const std::string& dds_type,
                                      const dds_topic_descriptor* layout, const Ros2Qos& qos);

void delete_writer_entities(const WriterEntities& entities);

// Writes one payload; throws DdsError naming the topic when Cyclone refuses it.
void write_payload(const WriterEntities& entities, const std::string& dds_topic,
                   const std::uint8_t* cdr, std::size_t size);

}  // namespace orvex::dds::detail
