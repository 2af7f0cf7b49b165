/*
 * Defines a Fast DDS type whose samples are byte vectors copied straight to and from the
 * serialized payload. It also builds the participant and reader QoS and the topics that the
 * readers share. Create the participant with loopback_participant_qos first. Then raw_topic
 * registers each type name once in the caller's map and creates a topic on it, and readers take
 * their QoS from ros2_reader_qos.
 */
#include "ros2/fastdds_raw.h"

#include <fastdds/rtps/transport/UDPv4TransportDescriptor.h>
#include <fastrtps/utils/IPLocator.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace orvex::fastdds_raw {

namespace {
// Largest payload preallocated per sample; larger ones grow the buffer (the reader's memory
// policy reallocates, as rmw_fastrtps sets it).
constexpr std::uint32_t kInitialPayloadSize = 4096;
}  // namespace

RawPayloadType::RawPayloadType(const std::string& name) {
    setName(name.c_str());
    // m_typeSize is the payload size Fast DDS preallocates per sample.
    m_typeSize = kInitialPayloadSize;
    // The type is keyless: getKey always returns false.
    m_isGetKeyDefined = false;
    auto_fill_type_object(false);
    auto_fill_type_information(false);
}

bool RawPayloadType::serialize(void* data, rtps::SerializedPayload_t* payload) {
    const auto* bytes = static_cast<Payload*>(data);
    // A sample longer than the buffer Fast DDS handed over is refused instead of copied.
    if (payload->max_size < bytes->size()) {
        return false;
    }
    std::memcpy(payload->data, bytes->data(), bytes->size());
    payload->length = static_cast<std::uint32_t>(bytes->size());
    return true;
}

bool RawPayloadType::deserialize(rtps::SerializedPayload_t* payload, void* data) {
    // All `length` bytes are kept, encapsulation header included.
    static_cast<Payload*>(data)->assign(payload->data, payload->data + payload->length);
    return true;
}

std::function<std::uint32_t()> RawPayloadType::getSerializedSizeProvider(void* data) {
    // The lambda reads the vector's size when called, not when created.
    return [data] { return static_cast<std::uint32_t>(static_cast<Payload*>(data)->size()); };
}

fdds::DomainParticipantQos loopback_participant_qos(const std::string& name) {
    fdds::DomainParticipantQos qos;
    qos.name(name);
    auto udp = std::make_shared<eprosima::fastdds::rtps::UDPv4TransportDescriptor>();
    udp->interfaceWhiteList.emplace_back("127.0.0.1");
    // Cyclone's participants pick auto indexes up to MaxAutoParticipantIndex; reach them all.
    udp->maxInitialPeersRange = 32;
    // Turning off the builtin transports leaves only the UDPv4 descriptor above, so no
    // shared-memory transport is used.
    qos.transport().use_builtin_transports = false;
    qos.transport().user_transports.push_back(udp);

    rtps::Locator_t loopback;
    rtps::IPLocator::setIPv4(loopback, 127, 0, 0, 1);
    auto& builtin = qos.wire_protocol().builtin;
    // With unicast locators set explicitly, Fast DDS adds none of its own.
    builtin.initialPeersList.push_back(loopback);
    builtin.metatrafficUnicastLocatorList.push_back(loopback);
    qos.wire_protocol().default_unicast_locator_list.push_back(loopback);
    return qos;
}

fdds::DataReaderQos ros2_reader_qos(bool reliable, bool transient_local, int depth) {
    fdds::DataReaderQos qos = fdds::DATAREADER_QOS_DEFAULT;
    qos.reliability().kind =
        reliable ? fdds::RELIABLE_RELIABILITY_QOS : fdds::BEST_EFFORT_RELIABILITY_QOS;
    qos.durability().kind =
        transient_local ? fdds::TRANSIENT_LOCAL_DURABILITY_QOS : fdds::VOLATILE_DURABILITY_QOS;
    // Depth 0 selects keep-all history; any other depth keeps the last `depth` samples.
    qos.history().kind = depth == 0 ? fdds::KEEP_ALL_HISTORY_QOS : fdds::KEEP_LAST_HISTORY_QOS;
    qos.history().depth = depth == 0 ? 1 : depth;
    qos.endpoint().history_memory_policy = rtps::PREALLOCATED_WITH_REALLOC_MEMORY_MODE;
    qos.data_sharing().off();
    qos.type_consistency().representation.m_value = {fdds::XCDR_DATA_REPRESENTATION};
    return qos;
}

fdds::Topic* raw_topic(fdds::DomainParticipant& participant,
                       std::map<std::string, fdds::TypeSupport>& types, const std::string& name,
                       const std::string& type) {
    // The TypeSupport is stored in `types` so that it outlives the topics that use it. A repeated
    // type name skips registration, but a new topic is still created.
    if (types.count(type) == 0) {
        fdds::TypeSupport support(new RawPayloadType(type));
        if (support.register_type(&participant) != ReturnCode_t::RETCODE_OK) {
            std::fprintf(stderr, "cannot register type %s\n", type.c_str());
            return nullptr;
        }
        types.emplace(type, support);
    }
    fdds::Topic* topic = participant.create_topic(name, type, fdds::TOPIC_QOS_DEFAULT);
    if (topic == nullptr) {
        std::fprintf(stderr, "cannot create topic %s\n", name.c_str());
    }
    return topic;
}

}  // namespace orvex::fastdds_raw
