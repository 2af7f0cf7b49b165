/*
 * Turns ROS 2 environment variables into a Cyclone DDS configuration under either Humble or Jazzy
 * rules, and owns one DDS participant with one publisher per DdsParticipant. read_dds_environment
 * gathers the domain id, discovery range, static peers and CYCLONEDDS_URI into a DdsEnvironment.
 * cyclone_configuration builds an XML fragment placed before that URI, and describe_discovery
 * renders the same environment as text lines. The constructor hands the configuration to a
 * process-wide, mutex-guarded, reference-counted table of domains before creating the participant,
 * so participants sharing a domain id must share one configuration. With an announcement, the
 * participant publishes its node and writer GUIDs on ros_discovery_info, again after each
 * add_writer or remove_writer, and once more with the node absent when destroyed.
 */
#include "ros2/dds_participant.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "dds/dds.h"
#include "ros2/discovery_info.h"
#include "ros2/message_types.h"
#include "ros2/writer_entities.h"

namespace orvex::dds {

namespace {

// The start-up lines of describe_discovery.
constexpr std::string_view kDomainEcho = "domain: ";
constexpr std::string_view kDiscoveryRangeEcho = "discovery range: ";
constexpr std::string_view kInterfacesEcho = "interfaces: ";
// Appended to the interfaces line only when CYCLONEDDS_URI is set, because cyclone_configuration
// places that text after the generated fragment.
constexpr std::string_view kCycloneUriApplies = ", then CYCLONEDDS_URI";
constexpr std::string_view kStaticPeersEcho = "static peers: ";

// An unset variable and an empty one both give an empty string, so every reader below treats an
// empty value as unset.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Cyclone's error lines while a domain is created, so that the exception tells why it failed
// (a bad configuration is only explained there); other lines go to stderr as Cyclone's own sink
// would print them. The sink is process-wide, so lines of other domains logged meanwhile take
// the same way.
class LogCapture {
public:
    // The sink receives this object's address. It is installed for the object's lifetime, which in
    // acquire spans only the dds_create_domain call.
    LogCapture() { dds_set_log_sink(&LogCapture::sink, this); }
    ~LogCapture() { dds_set_log_sink(nullptr, nullptr); }
    // Copying is deleted because Cyclone holds the address registered in the constructor; a copy
    // would never receive lines.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& text() const { return text_; }

private:
    // Lines without the FATAL or ERROR bits go straight to stderr and are not kept. Error lines
    // are trimmed and joined with "; ". For example, "bad config\n" then "unknown tag \n" become
    // "bad config; unknown tag".
    static void sink(void* self, const dds_log_data_t* data) {
        // The message comes without the time and thread header.
        if ((data->priority & (DDS_LC_FATAL | DDS_LC_ERROR)) == 0) {
            std::fwrite(data->message, 1, data->size, stderr);
            return;
        }
        std::string line(data->message, data->size);
        // Trailing newlines and spaces are stripped so that the joined text fits on one line
        // inside the parentheses of the exception message.
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) {
            line.pop_back();
        }
        auto& text = static_cast<LogCapture*>(self)->text_;
        text += (text.empty() ? "" : "; ") + line;
    }

    std::string text_;
};

// The domains of this process. Cyclone creates a domain once per process with one
// configuration, so participants of one domain must agree on it; rmw_cyclonedds keeps the same
// count (rmw_node.cpp, check_create_domain / check_destroy_domain).
class Domains {
public:
    // The function-local static is created on first use and initialised once, even if several
    // threads reach it first together.
    static Domains& instance() {
        static Domains domains;
        return domains;
    }

    // A known id must come with a string that is byte-for-byte equal to the stored configuration;
    // only then is its user count raised. An unknown id is created while the mutex is held, so two
    // threads cannot both create the same domain. If creation fails, nothing is stored, and the
    // exception carries Cyclone's return-code text plus any captured error lines.
    void acquire(std::uint32_t id, const std::string& configuration) {
        const std::lock_guard<std::mutex> lock(mutex_);
        auto found = domains_.find(id);
        if (found != domains_.end()) {
            if (found->second.configuration != configuration) {
                throw DdsError("cannot join DDS domain " + std::to_string(id) +
                               ": already joined in this process with another configuration");
            }
            ++found->second.users;
            return;
        }
        dds_entity_t handle = 0;
        std::string log;
        {
            // The capture is scoped to the creation call alone, and its text is copied out before
            // the capture, which owns it, is destroyed.
            const LogCapture capture;
            handle = dds_create_domain(id, configuration.c_str());
            log = capture.text();
        }
        if (handle < 0) {
            throw DdsError("cannot join DDS domain " + std::to_string(id) + ": " +
                           dds_strretcode(handle) + (log.empty() ? "" : " (" + log + ")"));
        }
        // The count starts at 1 for the caller that created the domain.
        domains_.emplace(id, Domain{handle, 1, configuration});
    }

    // Every successful acquire needs one matching release. An unknown id is ignored. When the
    // count reaches zero, the domain handle is deleted and the entry erased, so a later acquire
    // may use a different configuration.
    void release(std::uint32_t id) {
        const std::lock_guard<std::mutex> lock(mutex_);
        auto found = domains_.find(id);
        if (found != domains_.end() && --found->second.users == 0) {
            dds_delete(found->second.handle);
            domains_.erase(found);
        }
    }

private:
    struct Domain {
        dds_entity_t handle;
        unsigned users;
        std::string configuration;
    };
    std::mutex mutex_;
    std::map<std::uint32_t, Domain> domains_;
};

// Copies the 16 bytes of Cyclone's GUID into a Guid. The return code of dds_get_guid is not
// checked; guid is value-initialised beforehand.
Guid guid_of(dds_entity_t entity) {
    dds_guid_t guid{};
    dds_get_guid(entity, &guid);
    Guid out{};
    std::copy(std::begin(guid.v), std::end(guid.v), out.begin());
    return out;
}

// Checks both fields before anything is created. Example: namespace "/" passes, namespace "ns"
// throws, and an empty node name throws.
void check_announcement(const NodeAnnouncement& node) {
    // rmw_dds_common/msg/NodeEntitiesInfo.msg bounds both strings to 256 characters.
    constexpr std::size_t kMaxLength = 256;
    if (node.node_name.empty() || node.node_name.size() > kMaxLength) {
        throw DdsError("node name must have 1 to 256 characters");
    }
    if (node.node_namespace.empty() || node.node_namespace.front() != '/' ||
        node.node_namespace.size() > kMaxLength) {
        throw DdsError("node namespace must start with '/' and have at most 256 characters");
    }
}

}  // namespace

// The match is exact and case-sensitive, so "Humble" or "jazzy " throws.
RosDistribution parse_ros_distribution(const std::string& name) {
    if (name == "humble") {
        return RosDistribution::kHumble;
    }
    if (name == "jazzy") {
        return RosDistribution::kJazzy;
    }
    throw DdsError("unknown ROS 2 distribution \"" + name + "\" (humble or jazzy)");
}

// kSystemDefault breaks out of the switch, so it and any value outside the enumerators both give
// "SYSTEM_DEFAULT".
const char* discovery_range_name(DiscoveryRange range) {
    switch (range) {
        case DiscoveryRange::kOff:
            return "OFF";
        case DiscoveryRange::kLocalhost:
            return "LOCALHOST";
        case DiscoveryRange::kSubnet:
            return "SUBNET";
        case DiscoveryRange::kSystemDefault:
            break;
    }
    return "SYSTEM_DEFAULT";
}

namespace {

// Unset or empty gives domain 0. The whole string must parse, errno must stay zero, a leading '-'
// is refused because strtoull would wrap it, and UINT32_MAX itself is refused. Examples: "0x10"
// gives 16, "010" gives 8, while "12abc" and "-1" throw.
std::uint32_t read_domain_id() {
    const std::string domain = env("ROS_DOMAIN_ID");
    if (domain.empty()) {
        return 0;
    }
    errno = 0;
    char* end = nullptr;
    // Base 0 as rcl reads it (rcl/src/rcl/domain_id.c): "0x10" is 16 and "010" is 8.
    const unsigned long long value = std::strtoull(domain.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || domain.front() == '-' || value >= UINT32_MAX) {
        throw DdsError("ROS_DOMAIN_ID is not a valid domain id: \"" + domain + "\"");
    }
    return static_cast<std::uint32_t>(value);
}

// Humble's rcl (humble, rcl/src/rcl/localhost.c, rcl_get_localhost_only): localhost-only when
// ROS_LOCALHOST_ONLY is exactly "1"; nothing else about discovery is read.
void read_humble_discovery(DdsEnvironment& environment) {
    // Only the exact text "1" counts, so "true" or "10" leave the system default.
    if (env("ROS_LOCALHOST_ONLY") == "1") {
        environment.range = DiscoveryRange::kLocalhost;
        environment.range_source = "ROS_LOCALHOST_ONLY=1";
    } else {
        environment.range = DiscoveryRange::kSystemDefault;
        environment.range_source = "default";
    }
}

// ROS_STATIC_PEERS split at ';' as rcutils_split does (empty items dropped, nothing trimmed);
// an address of 256 characters or more is skipped with rcl's warning
// (rcl/src/rcl/discovery_options.c, rcl_get_discovery_static_peers).
void read_static_peers(DdsEnvironment& environment) {
    // Peers of 256 characters or more are skipped; 255 is the longest kept.
    constexpr std::size_t kMaxPeerLength =
        255;  // RMW_DISCOVERY_OPTIONS_STATIC_PEERS_MAX_LENGTH - 1
    const std::string peers = env("ROS_STATIC_PEERS");
    std::size_t start = 0;
    // Using "<=" lets the piece after the last ';' be read. For "a;;b;", the loop yields "a", "",
    // "b", and a final "" when start equals the size, which moves start past the size. The two
    // empty pieces are dropped, leaving "a" and "b".
    while (start <= peers.size()) {
        std::size_t end = peers.find(';', start);
        if (end == std::string::npos) {
            end = peers.size();
        }
        const std::string peer = peers.substr(start, end - start);
        if (peer.size() > kMaxPeerLength) {
            environment.warnings.push_back("Static peer " + peer +
                                           " specified to 'ROS_STATIC_PEERS' is too long "
                                           "(maximum of 255); skipping");
        } else if (!peer.empty()) {
            environment.static_peers.push_back(peer);
        }
        start = end + 1;
    }
}

// Jazzy's rcl (9.2.0, rcl/src/rcl/init.c, rcl_init, with rcl_get_localhost_only in localhost.c
// and rcl_get_automatic_discovery_range in discovery_options.c), its texts included.
void read_jazzy_discovery(DdsEnvironment& environment) {
    // Any non-empty value triggers the deprecation warning. A value starting with '1', such as
    // "1abc", then returns early, before the range and peers are read, so static_peers stays
    // empty.
    const std::string localhost_only = env("ROS_LOCALHOST_ONLY");
    if (!localhost_only.empty()) {
        environment.warnings.emplace_back(
            "ROS_LOCALHOST_ONLY is deprecated but still honored if it is enabled. "
            "Use ROS_AUTOMATIC_DISCOVERY_RANGE and ROS_STATIC_PEERS instead.");
        // strncmp(value, "1", 1): any value that starts with 1 enables it.
        if (localhost_only.front() == '1') {
            environment.warnings.emplace_back(
                "'localhost_only' is enabled, 'automatic_discovery_range' and 'static_peers' "
                "will be ignored.");
            environment.range = DiscoveryRange::kLocalhost;
            environment.range_source = "ROS_LOCALHOST_ONLY=" + localhost_only;
            return;
        }
        environment.warnings.emplace_back(
            "'localhost_only' is disabled, 'automatic_discovery_range' and 'static_peers' will "
            "be used.");
    }
    const std::string range = env("ROS_AUTOMATIC_DISCOVERY_RANGE");
    // range_source is first set to the raw assignment and is replaced only when the value is
    // empty; an invalid value keeps its raw text as the source.
    environment.range_source = "ROS_AUTOMATIC_DISCOVERY_RANGE=" + range;
    // Unset means SUBNET under Jazzy, whereas Humble's default is SYSTEM_DEFAULT.
    if (range.empty()) {
        environment.range = DiscoveryRange::kSubnet;
        environment.range_source = "default";
    } else if (range == "OFF") {
        environment.range = DiscoveryRange::kOff;
    } else if (range == "LOCALHOST") {
        environment.range = DiscoveryRange::kLocalhost;
    } else if (range == "SUBNET") {
        environment.range = DiscoveryRange::kSubnet;
    } else if (range == "SYSTEM_DEFAULT") {
        environment.range = DiscoveryRange::kSystemDefault;
    } else {
        // Comparisons are exact, so "subnet" in lower case lands here and falls back to LOCALHOST
        // with a warning.
        environment.warnings.push_back("Invalid value '" + range +
                                       "' specified for 'ROS_AUTOMATIC_DISCOVERY_RANGE', "
                                       "assuming localhost only");
        environment.range = DiscoveryRange::kLocalhost;
    }
    // With OFF rcl does not read the static peers at all.
    if (environment.range != DiscoveryRange::kOff) {
        read_static_peers(environment);
    }
    // rmw_cyclonedds_cpp (jazzy, check_create_domain) ignores them with the system default.
    if (environment.range == DiscoveryRange::kSystemDefault && !environment.static_peers.empty()) {
        environment.warnings.push_back(
            "check_create_domain: " + std::to_string(environment.static_peers.size()) +
            " static peers were specified, but discovery is set to use the RMW implementation "
            "default, so these static peers will be ignored.");
        environment.static_peers.clear();
    }
}

// A peer address inside an XML attribute: the characters that would end or break it escaped,
// so that an address is only ever an address.
std::string xml_attribute(const std::string& text) {
    // Replaces the five XML special characters with entities and copies all other characters
    // unchanged.
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Jazzy's rmw_cyclonedds_cpp (jazzy, rmw_node.cpp, check_create_domain), fragment by fragment.
std::string jazzy_configuration(const DdsEnvironment& environment, long process_id) {
    const bool localhost = environment.range == DiscoveryRange::kLocalhost;
    const bool static_peers = localhost || environment.range == DiscoveryRange::kSubnet;
    const bool no_multicast = localhost || environment.range == DiscoveryRange::kOff;
    // Only SYSTEM_DEFAULT returns empty, leaving CYCLONEDDS_URI alone to configure the domain.
    if (!localhost && !static_peers && !no_multicast) {
        return "";
    }
    std::string configuration = "<CycloneDDS><Domain>";
    if (no_multicast) {
        configuration += "<General><AllowMulticast>false</AllowMulticast></General>";
    }
    // With OFF, the tag includes the process id, so process 4242 gets "ros_discovery_off_4242",
    // and no participant index is assigned.
    if (environment.range == DiscoveryRange::kOff) {
        // A discovery tag of this process: no other participant discovers it.
        configuration +=
            "<Discovery><ParticipantIndex>none</ParticipantIndex><Tag>"
            "ros_discovery_off_" +
            std::to_string(process_id) + "</Tag>";
    } else {
        // Otherwise participant indices are assigned automatically, up to 32.
        configuration +=
            "<Discovery><ParticipantIndex>auto</ParticipantIndex>"
            "<MaxAutoParticipantIndex>32</MaxAutoParticipantIndex>";
    }
    // A Peers element appears for LOCALHOST, and for SUBNET only when peers were given. Under
    // LOCALHOST, "localhost" comes first, followed by the peers that survived parsing.
    if (localhost || (static_peers && !environment.static_peers.empty())) {
        configuration += "<Peers>";
        if (localhost) {
            configuration += "<Peer address=\"localhost\"/>";
        }
        for (const auto& peer : environment.static_peers) {
            configuration += "<Peer address=\"" + xml_attribute(peer) + "\"/>";
        }
        configuration += "</Peers>";
    }
    // Empty fragments are ignored, so the comma is safe even without CYCLONEDDS_URI.
    return configuration + "</Discovery></Domain></CycloneDDS>,";
}

}  // namespace

DdsEnvironment read_dds_environment(RosDistribution rules) {
    DdsEnvironment environment;
    environment.rules = rules;
    environment.domain_id = read_domain_id();
    if (rules == RosDistribution::kJazzy) {
        read_jazzy_discovery(environment);
    } else {
        read_humble_discovery(environment);
    }
    environment.cyclonedds_uri = env("CYCLONEDDS_URI");
    return environment;
}

// Under Humble, only LOCALHOST produces a fragment, which restricts Cyclone to the loopback
// interface. Otherwise the result is CYCLONEDDS_URI unchanged, possibly empty.
std::string cyclone_configuration(const DdsEnvironment& environment, long process_id) {
    std::string configuration;
    if (environment.rules == RosDistribution::kJazzy) {
        configuration = jazzy_configuration(environment, process_id);
    } else if (environment.range == DiscoveryRange::kLocalhost) {
        // Humble's rmw_cyclonedds_cpp (humble, rmw_node.cpp, check_create_domain): the
        // loopback interface, nothing else.
        configuration =
            "<CycloneDDS><Domain><General><Interfaces><NetworkInterface address=\"127.0.0.1\"/>"
            "</Interfaces></General></Domain></CycloneDDS>,";
    }
    return configuration + environment.cyclonedds_uri;
}

// Example for Jazzy with nothing set: "domain: 0", "discovery range: SUBNET (default)",
// "interfaces: Cyclone DDS's choice, multicast discovery". A static peers line follows only when
// peers were kept.
std::vector<std::string> describe_discovery(const DdsEnvironment& environment) {
    std::vector<std::string> lines;
    lines.push_back(std::string(kDomainEcho) + std::to_string(environment.domain_id));
    lines.push_back(std::string(kDiscoveryRangeEcho) + discovery_range_name(environment.range) +
                    " (" + environment.range_source + ")");
    std::string interfaces(kInterfacesEcho);
    const bool jazzy = environment.rules == RosDistribution::kJazzy;
    // Jazzy SUBNET and SYSTEM_DEFAULT, and Humble outside LOCALHOST, all fall to the last branch.
    if (!jazzy && environment.range == DiscoveryRange::kLocalhost) {
        interfaces += "127.0.0.1 only";
    } else if (jazzy && environment.range == DiscoveryRange::kOff) {
        interfaces += "none for discovery (no multicast, no peers: this process only)";
    } else if (jazzy && environment.range == DiscoveryRange::kLocalhost) {
        interfaces += "Cyclone DDS's choice, no multicast, peers on localhost";
    } else {
        interfaces += "Cyclone DDS's choice, multicast discovery";
    }
    if (!environment.cyclonedds_uri.empty()) {
        interfaces += kCycloneUriApplies;
    }
    lines.push_back(interfaces);
    if (!environment.static_peers.empty()) {
        std::string peers(kStaticPeersEcho);
        for (std::size_t i = 0; i < environment.static_peers.size(); ++i) {
            peers += (i == 0 ? "" : ", ") + environment.static_peers[i];
        }
        lines.push_back(peers);
    }
    return lines;
}

// mutex guards writers and every write on the discovery topic. discovery is set only when announce
// is, which announce_locked relies on when it dereferences announce.
struct DdsParticipant::Impl {
    std::uint32_t domain_id = 0;
    dds_entity_t participant = 0;
    dds_entity_t publisher = 0;
    std::optional<NodeAnnouncement> announce;
    std::optional<detail::WriterEntities> discovery;
    std::mutex mutex;
    std::vector<Guid> writers;

    // The caller must hold mutex. Each call encodes the full GUID list with the node_present flag
    // and writes it, so peers always receive the whole state rather than a change. Without a
    // discovery writer, it does nothing.
    void announce_locked(bool node_present) {
        if (!discovery) {
            return;
        }
        ParticipantEntities entities{guid_of(participant), announce->node_namespace,
                                     announce->node_name, writers, node_present};
        const auto cdr = encode_participant_entities_info(entities, announce->distribution);
        detail::write_payload(*discovery, "ros_discovery_info", cdr.data(), cdr.size());
    }
};

// The announcement is validated before the domain is acquired, so bad input acquires nothing. The
// participant's user data is "enclave=" plus the enclave and ';', for example "enclave=/;" for
// "/".
DdsParticipant::DdsParticipant(const DdsParticipantOptions& options)
    : impl_(std::make_unique<Impl>()) {
    if (options.announce) {
        check_announcement(*options.announce);
    }
    impl_->domain_id = options.environment.domain_id;
    impl_->announce = options.announce;
    Domains::instance().acquire(impl_->domain_id,
                                cyclone_configuration(options.environment, ::getpid()));

    dds_qos_t* qos = dds_create_qos();
    const std::string user_data = "enclave=" + options.enclave + ";";
    dds_qset_userdata(qos, user_data.data(), user_data.size());
    impl_->participant = dds_create_participant(impl_->domain_id, qos, nullptr);
    dds_delete_qos(qos);
    // A negative handle is an error code; the domain acquired just above is released before
    // throwing.
    if (impl_->participant < 0) {
        const dds_return_t rc = impl_->participant;
        Domains::instance().release(impl_->domain_id);
        throw DdsError("cannot create a DDS participant in domain " +
                       std::to_string(impl_->domain_id) + ": " + dds_strretcode(rc));
    }
    // From here on, any failure deletes the participant and releases the domain before rethrowing,
    // keeping the domain count balanced.
    try {
        impl_->publisher = dds_create_publisher(impl_->participant, nullptr, nullptr);
        if (impl_->publisher < 0) {
            throw DdsError(std::string("cannot create a DDS publisher: ") +
                           dds_strretcode(impl_->publisher));
        }
        if (impl_->announce) {
            // rmw_node.cpp (rmw_context_impl_s::init): "ros_discovery_info" without the "rt"
            // prefix (avoid_ros_namespace_conventions), reliable, transient-local, keep-last 1.
            const MessageType& type = participant_entities_info_type(impl_->announce->distribution);
            impl_->discovery = detail::create_writer_entities(
                impl_->participant, impl_->publisher, "ros_discovery_info",
                dds_type_name(type.ros_name), type.layout,
                Ros2Qos{Ros2Reliability::kReliable, Ros2Durability::kTransientLocal,
                        Ros2History::kKeepLast, 1});
            // The first announcement lists the node with no writers yet.
            const std::lock_guard<std::mutex> lock(impl_->mutex);
            impl_->announce_locked(true);
        }
    } catch (...) {
        dds_delete(impl_->participant);
        Domains::instance().release(impl_->domain_id);
        throw;
    }
}

// The order is announce the node as absent, then delete the participant, then release the domain.
// The domain must outlive its participant.
DdsParticipant::~DdsParticipant() {
    {
        // As rmw_destroy_node: the node leaves the participant's list before the participant
        // goes.
        const std::lock_guard<std::mutex> lock(impl_->mutex);
        try {
            impl_->announce_locked(false);
        } catch (const DdsError&) {
            // The participant goes anyway; peers drop its nodes with it.
        }
    }
    dds_delete(impl_->participant);
    Domains::instance().release(impl_->domain_id);
}

// Fixed at construction from the environment's domain id.
std::uint32_t DdsParticipant::domain_id() const { return impl_->domain_id; }

// Read from Cyclone on each call.
std::array<std::uint8_t, 16> DdsParticipant::guid() const { return guid_of(impl_->participant); }

// The raw Cyclone participant entity.
std::int32_t DdsParticipant::handle() const { return impl_->participant; }

// The publisher made in the constructor; it belongs to the participant.
std::int32_t DdsParticipant::publisher() const { return impl_->publisher; }

// Duplicates are not checked, so adding a GUID twice lists it twice. An error from announcing
// propagates to the caller, with the GUID already in the list.
void DdsParticipant::add_writer(const std::array<std::uint8_t, 16>& writer_guid) {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->writers.push_back(writer_guid);
    impl_->announce_locked(true);
}

// std::remove drops every equal entry, and an absent GUID only triggers a re-announcement.
// Announcement errors are swallowed here, unlike in add_writer.
void DdsParticipant::remove_writer(const std::array<std::uint8_t, 16>& writer_guid) {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->writers.erase(std::remove(impl_->writers.begin(), impl_->writers.end(), writer_guid),
                         impl_->writers.end());
    try {
        impl_->announce_locked(true);
    } catch (const DdsError&) {
        // Called from a destructor; the next announcement corrects the list.
    }
}

}  // namespace orvex::dds
