#pragma once

// The DDS side of the ROS 2 end: one Cyclone DDS participant with ROS 2's conventions (domain,
// discovery range and static peers, enclave user data, optional node announcement).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvex::dds {

// Every failure of the DDS transport: a domain that cannot be joined, an entity Cyclone refuses
// to create, a payload it refuses to send. The text carries Cyclone's own error text.
class DdsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The ROS 2 distribution whose discovery message layout to announce with.
enum class RosDistribution { kHumble, kJazzy };

// Parses "humble" or "jazzy"; throws DdsError otherwise.
RosDistribution parse_ros_distribution(const std::string& name);

// How far automatic discovery reaches, as rmw's automatic_discovery_range names it.
enum class DiscoveryRange { kOff, kLocalhost, kSubnet, kSystemDefault };

// "OFF", "LOCALHOST", "SUBNET" or "SYSTEM_DEFAULT", the variable's own words.
const char* discovery_range_name(DiscoveryRange range);

// What the environment asks of the participant, read as rcl of `rules` reads it and to be
// applied as rmw_cyclonedds_cpp of `rules` applies it.
struct DdsEnvironment {
    // The distribution whose rcl and rmw_cyclonedds_cpp rules apply.
    RosDistribution rules = RosDistribution::kHumble;
    // ROS_DOMAIN_ID as rcl reads it (rcl/src/rcl/domain_id.c, a C number: decimal, 0x hex or
    // 0 octal), 0 when unset or empty.
    std::uint32_t domain_id = 0;
    // Humble: kLocalhost for ROS_LOCALHOST_ONLY=1, otherwise kSystemDefault (Humble's rcl knows
    // no range). Jazzy: from ROS_LOCALHOST_ONLY and ROS_AUTOMATIC_DISCOVERY_RANGE as rcl's init
    // decides it.
    DiscoveryRange range = DiscoveryRange::kSystemDefault;
    // Where the range came from: the variable and its value, or "default".
    std::string range_source = "default";
    // ROS_STATIC_PEERS (Jazzy), as rcl keeps them: not read with OFF or ROS_LOCALHOST_ONLY.
    std::vector<std::string> static_peers;
    // CYCLONEDDS_URI, appended to the configuration as rmw_cyclonedds does.
    std::string cyclonedds_uri;
    // What rcl and rmw_cyclonedds would warn about these settings, one text each.
    std::vector<std::string> warnings;
};

// Reads the variables above as rcl of `rules` reads them; throws DdsError when ROS_DOMAIN_ID is
// not a whole number below 2^32 - 1 (Cyclone's "default domain" value) or has anything after
// the number (which rcl would ignore).
DdsEnvironment read_dds_environment(RosDistribution rules = RosDistribution::kHumble);

// The Cyclone configuration for a domain, exactly as rmw_cyclonedds_cpp of environment.rules
// writes it (rmw_cyclonedds_cpp/src/rmw_node.cpp, check_create_domain), then cyclonedds_uri.
// `process_id` goes into the discovery tag that Jazzy's OFF range sets.
std::string cyclone_configuration(const DdsEnvironment& environment, long process_id);

// The lines that tell what the participant does with `environment`: the domain, the
// discovery range and its source, and the interfaces and peers it uses.
std::vector<std::string> describe_discovery(const DdsEnvironment& environment);

// Announces a node on "ros_discovery_info" so that `ros2 node list` shows it.
struct NodeAnnouncement {
    RosDistribution distribution = RosDistribution::kHumble;
    std::string node_name;
    std::string node_namespace = "/";
};

struct DdsParticipantOptions {
    DdsEnvironment environment;
    // Participant user data "enclave=<enclave>;" as rmw_cyclonedds sets it (rmw_node.cpp,
    // rmw_context_impl_s::init); rcl's default enclave is "/".
    std::string enclave = "/";
    // No announcement unless the caller names the distribution.
    std::optional<NodeAnnouncement> announce;
};

class DdsWriter;

// One DDS participant. Joins the domain with an explicit configuration (cyclone_configuration)
// shared by all participants of that domain in this process; throws DdsError with Cyclone's
// error text when the domain cannot be joined or the participant not created. Writers refer to
// their participant, which must outlive them. Thread-safe.
class DdsParticipant {
public:
    explicit DdsParticipant(const DdsParticipantOptions& options);
    ~DdsParticipant();
    DdsParticipant(const DdsParticipant&) = delete;
    DdsParticipant& operator=(const DdsParticipant&) = delete;

    std::uint32_t domain_id() const;
    // The participant's GUID (prefix and entity id 00 00 01 c1).
    std::array<std::uint8_t, 16> guid() const;

private:
    friend class DdsWriter;
    struct Impl;

    std::int32_t handle() const;
    std::int32_t publisher() const;
    void add_writer(const std::array<std::uint8_t, 16>& writer_guid);
    void remove_writer(const std::array<std::uint8_t, 16>& writer_guid);

    std::unique_ptr<Impl> impl_;
};

}  // namespace orvex::dds
