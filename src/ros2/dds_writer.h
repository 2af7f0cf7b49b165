#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ros2/dds_participant.h"
#include "solution/ros2_qos.h"

struct ddsi_sertype;

namespace orvex::dds {

// The DDS topic of a ROS 2 topic: "rt" + the absolute ROS name ("/orvex/solution/pos" ->
// "rt/orvex/solution/pos"), rmw_cyclonedds_cpp/src/rmw_node.cpp (make_fqtopic,
// ROS_TOPIC_PREFIX). Throws DdsError for a name that is not absolute.
std::string dds_topic_name(const std::string& ros_topic_name);

// A DDS writer of one ROS 2 topic, publishing payloads that are already CDR-serialized.
class DdsWriter {
public:
    // ros_type_name as "pkg/msg/Type", one of the types in idl/. The QoS is offered as it is;
    // keep-last with a depth of 0 keeps all. Liveliness, deadline and lifespan stay at the DDS
    // defaults, as rclcpp's default profile leaves them. Throws DdsError for an unknown type, a
    // bad topic name or an entity Cyclone refuses to create.
    DdsWriter(DdsParticipant& participant, const std::string& ros_topic_name,
              const std::string& ros_type_name, const Ros2Qos& qos);
    ~DdsWriter();
    DdsWriter(const DdsWriter&) = delete;
    DdsWriter& operator=(const DdsWriter&) = delete;

    // Publishes one message: XCDR1 little-endian with its 4-byte encapsulation header
    // (00 01 00 00), as ROS 2 serializes it. Throws DdsError when Cyclone refuses the payload
    // (not a valid instance of the type) or the write fails; nothing is sent then.
    void write(const std::uint8_t* cdr, std::size_t size);

    const std::string& topic_name() const { return topic_name_; }
    const std::string& type_name() const { return type_name_; }
    std::array<std::uint8_t, 16> guid() const;
    // Readers currently matched, as Cyclone counts them.
    std::uint32_t matched_readers() const;
    // Whether a write now would reach anyone: always for a transient-local writer, whose history
    // late readers get; for a volatile one only while a reader is matched, since DDS drops a
    // volatile sample that no reader is matched to take and never sends it to later readers.
    // Lets the caller skip serializing what nobody would receive, as a ROS 1 publisher without
    // subscribers does.
    bool has_audience() const { return transient_local_ || matched_readers() > 0; }

private:
    DdsParticipant& participant_;
    std::string topic_name_;
    std::string type_name_;
    std::int32_t topic_ = 0;
    std::int32_t writer_ = 0;
    bool transient_local_ = false;
    const ddsi_sertype* sertype_ = nullptr;  // owned by topic_
};

}  // namespace orvex::dds
