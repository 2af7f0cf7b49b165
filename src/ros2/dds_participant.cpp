#include "ros2/dds_participant.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "dds/dds.h"
#include "ros2/discovery_info.h"
#include "ros2/message_types.h"
#include "ros2/writer_entities.h"

namespace orvex::dds {

namespace {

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
    LogCapture() { dds_set_log_sink(&LogCapture::sink, this); }
    ~LogCapture() { dds_set_log_sink(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& text() const { return text_; }

private:
    static void sink(void* self, const dds_log_data_t* data) {
        // The message comes without the time and thread header.
        if ((data->priority & (DDS_LC_FATAL | DDS_LC_ERROR)) == 0) {
            std::fwrite(data->message, 1, data->size, stderr);
            return;
        }
        std::string line(data->message, data->size);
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
    static Domains& instance() {
        static Domains domains;
        return domains;
    }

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
            const LogCapture capture;
            handle = dds_create_domain(id, configuration.c_str());
            log = capture.text();
        }
        if (handle < 0) {
            throw DdsError("cannot join DDS domain " + std::to_string(id) + ": " +
                           dds_strretcode(handle) + (log.empty() ? "" : " (" + log + ")"));
        }
        domains_.emplace(id, Domain{handle, 1, configuration});
    }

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

Guid guid_of(dds_entity_t entity) {
    dds_guid_t guid{};
    dds_get_guid(entity, &guid);
    Guid out{};
    std::copy(std::begin(guid.v), std::end(guid.v), out.begin());
    return out;
}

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

RosDistribution parse_ros_distribution(const std::string& name) {
    if (name == "humble") {
        return RosDistribution::kHumble;
    }
    if (name == "jazzy") {
        return RosDistribution::kJazzy;
    }
    throw DdsError("unknown ROS 2 distribution \"" + name + "\" (humble or jazzy)");
}

DdsEnvironment read_dds_environment() {
    DdsEnvironment environment;
    const std::string domain = env("ROS_DOMAIN_ID");
    if (!domain.empty()) {
        errno = 0;
        char* end = nullptr;
        // Base 0 as rcl reads it (rcl/src/rcl/domain_id.c): "0x10" is 16 and "010" is 8.
        const unsigned long long value = std::strtoull(domain.c_str(), &end, 0);
        if (*end != '\0' || errno != 0 || domain.front() == '-' || value >= UINT32_MAX) {
            throw DdsError("ROS_DOMAIN_ID is not a valid domain id: \"" + domain + "\"");
        }
        environment.domain_id = static_cast<std::uint32_t>(value);
    }
    environment.localhost_only =
        env("ROS_LOCALHOST_ONLY") == "1" || env("ROS_AUTOMATIC_DISCOVERY_RANGE") == "LOCALHOST";
    environment.cyclonedds_uri = env("CYCLONEDDS_URI");
    return environment;
}

std::string cyclone_configuration(const DdsEnvironment& environment) {
    std::string configuration;
    if (environment.localhost_only) {
        // Empty fragments are ignored, so the comma is safe even without CYCLONEDDS_URI.
        configuration =
            "<CycloneDDS><Domain><General><Interfaces><NetworkInterface address=\"127.0.0.1\"/>"
            "</Interfaces><AllowMulticast>false</AllowMulticast></General><Discovery>"
            "<ParticipantIndex>auto</ParticipantIndex>"
            "<MaxAutoParticipantIndex>32</MaxAutoParticipantIndex>"
            "<Peers><Peer address=\"localhost\"/></Peers></Discovery></Domain></CycloneDDS>,";
    }
    return configuration + environment.cyclonedds_uri;
}

struct DdsParticipant::Impl {
    std::uint32_t domain_id = 0;
    dds_entity_t participant = 0;
    dds_entity_t publisher = 0;
    std::optional<NodeAnnouncement> announce;
    std::optional<detail::WriterEntities> discovery;
    std::mutex mutex;
    std::vector<Guid> writers;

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

DdsParticipant::DdsParticipant(const DdsParticipantOptions& options)
    : impl_(std::make_unique<Impl>()) {
    if (options.announce) {
        check_announcement(*options.announce);
    }
    impl_->domain_id = options.environment.domain_id;
    impl_->announce = options.announce;
    Domains::instance().acquire(impl_->domain_id, cyclone_configuration(options.environment));

    dds_qos_t* qos = dds_create_qos();
    const std::string user_data = "enclave=" + options.enclave + ";";
    dds_qset_userdata(qos, user_data.data(), user_data.size());
    impl_->participant = dds_create_participant(impl_->domain_id, qos, nullptr);
    dds_delete_qos(qos);
    if (impl_->participant < 0) {
        const dds_return_t rc = impl_->participant;
        Domains::instance().release(impl_->domain_id);
        throw DdsError("cannot create a DDS participant in domain " +
                       std::to_string(impl_->domain_id) + ": " + dds_strretcode(rc));
    }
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
                dds_type_name(type.ros_name), type.layout, DdsQos::latched(1));
            const std::lock_guard<std::mutex> lock(impl_->mutex);
            impl_->announce_locked(true);
        }
    } catch (...) {
        dds_delete(impl_->participant);
        Domains::instance().release(impl_->domain_id);
        throw;
    }
}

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

std::uint32_t DdsParticipant::domain_id() const { return impl_->domain_id; }

std::array<std::uint8_t, 16> DdsParticipant::guid() const { return guid_of(impl_->participant); }

std::int32_t DdsParticipant::handle() const { return impl_->participant; }

std::int32_t DdsParticipant::publisher() const { return impl_->publisher; }

void DdsParticipant::add_writer(const std::array<std::uint8_t, 16>& writer_guid) {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->writers.push_back(writer_guid);
    impl_->announce_locked(true);
}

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
