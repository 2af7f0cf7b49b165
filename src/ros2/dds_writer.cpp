/*
 * Creates and drives the Cyclone DDS topic and writer of one ROS 2 topic whose payloads arrive
 * already CDR-serialized. create_writer_entities maps the ROS 2 QoS onto a writer QoS and creates
 * the topic from a raw-CDR sertype, then the writer. write_payload wraps bytes in a serdata and
 * hands it to Cyclone, and delete_writer_entities removes the writer, then the topic. DdsWriter's
 * constructor resolves the type's wire layout, creates the entities and registers the writer's
 * GUID with its participant; the destructor unregisters it before deleting the entities.
 */
#include "ros2/dds_writer.h"

#include "dds/dds.h"
#include "dds/ddsi/ddsi_sertype.h"
#include "ros2/message_types.h"
#include "ros2/raw_cdr_sertype.h"
#include "ros2/writer_entities.h"

namespace orvex::dds {

namespace detail {

namespace {

struct QosDeleter {
    void operator()(dds_qos_t* qos) const { dds_delete_qos(qos); }
};

// A depth of 0 counts as keep-all, so keep-last with depth 0 becomes KEEP_ALL with unlimited
// length rather than a history of no samples.
bool keeps_all(const Ros2Qos& qos) {
    return qos.history == Ros2History::kKeepAll || qos.depth == 0;
}

// A fresh QoS on each call; the deleter frees it with dds_delete_qos once the caller has created
// the writer from it.
std::unique_ptr<dds_qos_t, QosDeleter> writer_qos(const Ros2Qos& qos) {
    std::unique_ptr<dds_qos_t, QosDeleter> q(dds_create_qos());
    // Autodispose off: unregistering an instance does not also dispose it.
    dds_qset_writer_data_lifecycle(q.get(), false);
    if (qos.reliability == Ros2Reliability::kBestEffort) {
        dds_qset_reliability(q.get(), DDS_RELIABILITY_BEST_EFFORT, 0);
    } else {
        // Reliable with an infinite maximum blocking time, so a write may wait as long as
        // resources require.
        dds_qset_reliability(q.get(), DDS_RELIABILITY_RELIABLE, DDS_INFINITY);
    }
    const bool keep_all = keeps_all(qos);
    const auto history = keep_all ? DDS_HISTORY_KEEP_ALL : DDS_HISTORY_KEEP_LAST;
    // Keep-last depth 10 gives KEEP_LAST 10; create_writer_entities has already rejected depths
    // that would not fit this int32.
    const auto depth = keep_all ? DDS_LENGTH_UNLIMITED : static_cast<int32_t>(qos.depth);
    dds_qset_history(q.get(), history, depth);
    if (qos.durability == Ros2Durability::kTransientLocal) {
        // Cyclone keeps historical data by the durability service QoS, not the history QoS.
        dds_qset_durability(q.get(), DDS_DURABILITY_TRANSIENT_LOCAL);
        // Same history kind and depth as the writer history, so a late reader gets as many samples
        // as the history keeps; no cleanup delay and no resource limits.
        dds_qset_durability_service(q.get(), 0, history, depth, DDS_LENGTH_UNLIMITED,
                                    DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
    } else {
        dds_qset_durability(q.get(), DDS_DURABILITY_VOLATILE);
    }
    const dds_data_representation_id_t xcdr1 = DDS_DATA_REPRESENTATION_XCDR1;
    // Offers XCDR1 alone, the representation the payloads' encapsulation header declares.
    dds_qset_data_representation(q.get(), 1, &xcdr1);
    return q;
}

std::string cyclone_error(dds_return_t rc) { return dds_strretcode(rc); }

}  // namespace

WriterEntities create_writer_entities(std::int32_t participant, std::int32_t publisher,
                                      const std::string& dds_topic, const std::string& dds_type,
                                      const dds_topic_descriptor* layout, const Ros2Qos& qos) {
    // Checked before anything is created: a depth such as 3000000000 would turn negative in
    // Cyclone's int32 depth. Keep-all ignores the depth, so it passes.
    if (!keeps_all(qos) && qos.depth > static_cast<std::uint32_t>(INT32_MAX)) {
        throw DdsError("history depth " + std::to_string(qos.depth) + " of topic " + dds_topic +
                       " is too large");
    }
    WriterEntities entities;
    ddsi_sertype* sertype = new_raw_cdr_sertype(dds_type, layout);
    // Cyclone takes the sertype by address and may put an equal one it already knows in its place,
    // so the pointer read afterwards is the one kept.
    entities.topic = dds_create_topic_sertype(participant, dds_topic.c_str(), &sertype, nullptr,
                                              nullptr, nullptr);
    if (entities.topic < 0) {
        // On failure the reference is still this code's to drop; on success the topic owns it.
        ddsi_sertype_unref(sertype);
        throw DdsError("cannot create DDS topic " + dds_topic + " of type " + dds_type + ": " +
                       cyclone_error(entities.topic));
    }
    entities.sertype = sertype;
    const auto q = writer_qos(qos);
    entities.writer = dds_create_writer(publisher, entities.topic, q.get(), nullptr);
    if (entities.writer < 0) {
        // The negative handle is Cyclone's error code; the topic is deleted so that no writer-less
        // topic remains.
        const dds_return_t rc = entities.writer;
        dds_delete(entities.topic);
        throw DdsError("cannot create DDS writer on topic " + dds_topic + ": " + cyclone_error(rc));
    }
    return entities;
}

void delete_writer_entities(const WriterEntities& entities) {
    // The writer goes first, then the topic it was created on.
    dds_delete(entities.writer);
    dds_delete(entities.topic);
}

void write_payload(const WriterEntities& entities, const std::string& dds_topic,
                   const std::uint8_t* cdr, std::size_t size) {
    // A null serdata means the bytes are not a valid instance of the type, so nothing is written.
    ddsi_serdata* serdata = raw_cdr_serdata(entities.sertype, cdr, size);
    if (serdata == nullptr) {
        throw DdsError("Cyclone DDS refused a payload of " + std::to_string(size) +
                       " bytes on topic " + dds_topic + ": not a valid " +
                       entities.sertype->type_name + " in little-endian XCDR1");
    }
    // dds_writecdr takes over the serdata's reference in every case.
    const dds_return_t rc = dds_writecdr(entities.writer, serdata);
    if (rc != DDS_RETCODE_OK) {
        throw DdsError("cannot write on topic " + dds_topic + ": " + cyclone_error(rc));
    }
}

}  // namespace detail

std::string dds_topic_name(const std::string& ros_topic_name) {
    // The name needs a leading '/' and at least one more character: "/a" becomes "rt/a", while "/"
    // or "pos" throws.
    if (ros_topic_name.size() < 2 || ros_topic_name.front() != '/') {
        throw DdsError("not an absolute ROS topic name: \"" + ros_topic_name + "\"");
    }
    return "rt" + ros_topic_name;
}

DdsWriter::DdsWriter(DdsParticipant& participant, const std::string& ros_topic_name,
                     const std::string& ros_type_name, const Ros2Qos& qos)
    : participant_(participant),
      topic_name_(dds_topic_name(ros_topic_name)),
      type_name_(dds_type_name(ros_type_name)),
      transient_local_(qos.durability == Ros2Durability::kTransientLocal) {
    // Runs after the initializers, so a bad topic name throws before the type is looked up.
    const MessageType* type = find_message_type(ros_type_name);
    if (type == nullptr) {
        throw DdsError("no wire layout for ROS 2 type " + ros_type_name);
    }
    const auto entities = detail::create_writer_entities(
        participant.handle(), participant.publisher(), topic_name_, type_name_, type->layout, qos);
    topic_ = entities.topic;
    writer_ = entities.writer;
    sertype_ = entities.sertype;
    // If registration with the participant fails, the entities are deleted before rethrowing, so
    // no writer is left behind.
    try {
        participant_.add_writer(guid());
    } catch (...) {
        detail::delete_writer_entities(entities);
        throw;
    }
}

DdsWriter::~DdsWriter() {
    // Unregisters first, because guid() reads from writer_, which must still exist.
    participant_.remove_writer(guid());
    detail::delete_writer_entities({topic_, writer_, sertype_});
}

void DdsWriter::write(const std::uint8_t* cdr, std::size_t size) {
    detail::write_payload({topic_, writer_, sertype_}, topic_name_, cdr, size);
}

// Copies Cyclone's 16 GUID bytes (prefix, then entity id) into the array form the participant
// keeps.
std::array<std::uint8_t, 16> DdsWriter::guid() const {
    dds_guid_t guid{};
    dds_get_guid(writer_, &guid);
    std::array<std::uint8_t, 16> out{};
    std::copy(std::begin(guid.v), std::end(guid.v), out.begin());
    return out;
}

std::uint32_t DdsWriter::matched_readers() const {
    dds_publication_matched_status_t status{};
    // Reports 0 when Cyclone cannot give the status, so has_audience then depends on
    // transient-local alone.
    if (dds_get_publication_matched_status(writer_, &status) != DDS_RETCODE_OK) {
        return 0;
    }
    return status.current_count;
}

}  // namespace orvex::dds
