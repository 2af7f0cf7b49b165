#pragma once

// What the Fast DDS readers of the tests (fastdds_reader.cpp) and of the benchmark
// (bench/fastdds_bench_reader.cpp) share: a ROS 2 type whose samples stay serialized bytes, and
// participant and reader settings as rmw_fastrtps makes them, kept on the loopback.

#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/qos/DomainParticipantQos.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>
#include <fastdds/dds/topic/TopicDataType.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvex::fastdds_raw {

namespace fdds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastrtps::rtps;

using Payload = std::vector<unsigned char>;

// A ROS 2 type by its DDS name whose samples are the serialized payloads, encapsulation header
// included, as rmw_fastrtps keeps them (rmw_fastrtps_shared_cpp/src/TypeSupport_impl.cpp): no
// XTypes type object or information is announced.
class RawPayloadType : public fdds::TopicDataType {
public:
    explicit RawPayloadType(const std::string& name);

    bool serialize(void* data, rtps::SerializedPayload_t* payload) override;
    bool deserialize(rtps::SerializedPayload_t* payload, void* data) override;
    std::function<std::uint32_t()> getSerializedSizeProvider(void* data) override;
    void* createData() override { return new Payload(); }
    void deleteData(void* data) override { delete static_cast<Payload*>(data); }
    bool getKey(void* /*data*/, rtps::InstanceHandle_t* /*handle*/, bool /*force_md5*/) override {
        return false;
    }
};

// A participant named `name` on the loopback only: UDPv4 on 127.0.0.1 (no shared memory), with
// 127.0.0.1 as initial peer reaching Cyclone's automatic participant indexes, and explicit
// unicast locators so that Fast DDS adds no multicast ones.
fdds::DomainParticipantQos loopback_participant_qos(const std::string& name);

// Reader settings as rmw_fastrtps_cpp/src/subscription.cpp makes them: the history memory
// policy that reallocates, data sharing off, XCDR1 the only representation; reliability,
// durability and depth as given (depth 0: keep all).
fdds::DataReaderQos ros2_reader_qos(bool reliable, bool transient_local, int depth);

// Registers the raw type named `type` with the participant once (types keeps what was
// registered) and creates the topic; nullptr after printing why to stderr.
fdds::Topic* raw_topic(fdds::DomainParticipant& participant,
                       std::map<std::string, fdds::TypeSupport>& types, const std::string& name,
                       const std::string& type);

}  // namespace orvex::fastdds_raw
