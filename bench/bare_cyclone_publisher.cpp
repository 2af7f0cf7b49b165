// orvex_bench_bare_cyclone: the limit against which orvex_ros2_adapter's CPU is measured. It
// publishes, at a fixed rate, the same CDR payloads on the same DDS topics as the adapter with
// default options, through Cyclone DDS's C API and nothing else: no TCP, no framing, no decoding,
// no message building, no serialising, no payload check.
//
// The payloads are made once at start-up, before the participant exists, by the project's own
// pipeline from a recording of the host (orvex_sim_host --write): ReceivePipeline and
// SolutionPublisher with default settings into a sink that keeps each message's CDR bytes
// (cdr_serialize, as Ros2SolutionSink makes them). The timed loop then only hands the bytes of
// solution i (cyclically) to dds_writecdr, solution after solution at `rate` on an absolute
// CLOCK_MONOTONIC schedule.
//
// DDS set-up as the adapter's (src/ros2): the domain from ROS_DOMAIN_ID with the same Cyclone
// configuration (cyclone_configuration of read_dds_environment, Humble's rules:
// ROS_LOCALHOST_ONLY=1 keeps it on 127.0.0.1), a participant with user data "enclave=/;", one
// publisher, one topic and writer per topic the adapter creates ("rt" + name, the ROS 2 DDS type
// name), with the writer QoS of src/ros2/dds_writer.cpp for the topic's ros2_qos. The sertype is
// the least one that carries bytes: a sample is the payload copied into a new serdata, as
// rmw_cyclonedds publishes a serialized message (serdata_rmw_from_serialized_message).
//
// Usage: orvex_bench_bare_cyclone --recording FILE [--rate HZ]
//        orvex_bench_bare_cyclone --list-topics
// Prints "topic <DDS topic> <DDS type>" for each topic (--list-topics: only that), then
// "solutions N" and "publishing" (flushed), then runs until SIGINT or SIGTERM.
// Exit status 0, 1 when the recording holds no solution or DDS refuses an entity, 2 for a bad
// command line.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cdr/cdr_messages.h"
#include "cdr/ros2_types.h"
#include "dds/dds.h"
#include "dds/ddsi/ddsi_serdata.h"
#include "dds/ddsi/ddsi_sertype.h"
#include "ros2/dds_participant.h"
#include "settings/settings.h"
#include "solution/message_ref.h"
#include "solution/receive_pipeline.h"
#include "solution/ros2_qos.h"
#include "solution/solution_publisher.h"
#include "solution/solution_sink.h"
#include "solution/topics.h"

namespace {

// --- payloads, made once by the project's pipeline ---------------------------------------------

struct Message {
    orvex::TopicId topic;
    std::vector<std::uint8_t> cdr;  // encapsulation header included
};
using Solution = std::vector<Message>;

class CaptureSink final : public orvex::SolutionSink {
public:
    explicit CaptureSink(std::vector<Solution>& out) : out_(out) {}

    std::optional<orvex::msg::Time> receive_time() override { return orvex::msg::wall_clock_now(); }
    void begin_solution(const orvex::SolutionRecord& /*record*/,
                        const orvex::msg::Time& /*stamp*/) override {
        out_.emplace_back();
    }
    void write(const orvex::TopicSpec& topic, const orvex::msg::Time& /*stamp*/,
               const orvex::MessageRef& message) override {
        Message m{topic.id, {}};
        message.visit([&m](const auto& msg) { orvex::cdr_serialize(msg, m.cdr); });
        out_.back().push_back(std::move(m));
    }

private:
    std::vector<Solution>& out_;
};

std::vector<Solution> payloads_of(const std::string& recording, const orvex::Settings& settings) {
    std::ifstream in(recording, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    std::vector<Solution> solutions;
    CaptureSink sink(solutions);
    std::ostringstream console;
    orvex::SolutionPublisher publisher(settings, console, sink);
    orvex::ReceivePipeline pipeline(publisher);
    pipeline.start_connection();
    constexpr std::size_t kReadSize = 1001;  // the node's read size
    for (std::size_t at = 0; at < bytes.size(); at += kReadSize) {
        pipeline.feed(bytes.data() + at, std::min(kReadSize, bytes.size() - at));
    }
    pipeline.finish();
    return solutions;
}

// --- the least sertype that carries bytes ---------------------------------------------------

struct BareSerdata : ddsi_serdata {
    std::uint32_t size = 0;  // padded to a multiple of 4, as rmw_cyclonedds pads
    std::unique_ptr<unsigned char[]> bytes;
};

BareSerdata* new_serdata(const ddsi_sertype* type, ddsi_serdata_kind kind, const void* data,
                         std::size_t size) {
    auto* d = new BareSerdata;
    ddsi_serdata_init(d, type, kind);
    d->size = static_cast<std::uint32_t>((size + 3) & ~std::size_t{3});
    d->bytes.reset(new unsigned char[d->size]);
    if (size > 0) {
        std::memcpy(d->bytes.get(), data, size);
    }
    std::memset(d->bytes.get() + size, 0, d->size - size);
    return d;
}

const BareSerdata* bare(const ddsi_serdata* d) { return static_cast<const BareSerdata*>(d); }

bool serdata_eqkey(const ddsi_serdata* /*a*/, const ddsi_serdata* /*b*/) { return true; }
uint32_t serdata_size(const ddsi_serdata* d) { return bare(d)->size; }
// Nothing is received: no reader of these topics in this process.
ddsi_serdata* serdata_from_ser(const ddsi_sertype* /*type*/, ddsi_serdata_kind /*kind*/,
                               const nn_rdata* /*fragchain*/, size_t /*size*/) {
    return nullptr;
}
ddsi_serdata* serdata_from_ser_iov(const ddsi_sertype* type, ddsi_serdata_kind kind,
                                   ddsrt_msg_iovlen_t niov, const ddsrt_iovec_t* iov, size_t size) {
    return niov == 1 ? new_serdata(type, kind, iov[0].iov_base, size) : nullptr;
}
ddsi_serdata* serdata_from_keyhash(const ddsi_sertype* type, const ddsi_keyhash* /*keyhash*/) {
    return new_serdata(type, SDK_KEY, nullptr, 0);
}
ddsi_serdata* serdata_from_sample(const ddsi_sertype* type, ddsi_serdata_kind kind,
                                  const void* /*sample*/) {
    return kind == SDK_KEY ? new_serdata(type, SDK_KEY, nullptr, 0) : nullptr;
}
void serdata_to_ser(const ddsi_serdata* d, size_t offset, size_t size, void* buffer) {
    std::memcpy(buffer, bare(d)->bytes.get() + offset, size);
}
ddsi_serdata* serdata_to_ser_ref(const ddsi_serdata* d, size_t offset, size_t size,
                                 ddsrt_iovec_t* ref) {
    ref->iov_base = bare(d)->bytes.get() + offset;
    ref->iov_len = static_cast<ddsrt_iov_len_t>(size);
    return ddsi_serdata_ref(d);
}
void serdata_to_ser_unref(ddsi_serdata* d, const ddsrt_iovec_t* /*ref*/) { ddsi_serdata_unref(d); }
bool serdata_to_sample(const ddsi_serdata* /*d*/, void* /*sample*/, void** /*bufptr*/,
                       void* /*buflim*/) {
    return false;
}
ddsi_serdata* serdata_to_untyped(const ddsi_serdata* d) {
    BareSerdata* untyped = new_serdata(d->type, SDK_KEY, nullptr, 0);
    untyped->type = nullptr;
    return untyped;
}
bool serdata_untyped_to_sample(const ddsi_sertype* /*type*/, const ddsi_serdata* /*d*/,
                               void* /*sample*/, void** /*bufptr*/, void* /*buflim*/) {
    return true;
}
void serdata_free(ddsi_serdata* d) { delete static_cast<BareSerdata*>(d); }
size_t serdata_print(const ddsi_sertype* /*type*/, const ddsi_serdata* d, char* buffer,
                     size_t buffer_size) {
    const int n = std::snprintf(buffer, buffer_size, "%u bytes", bare(d)->size);
    return n < 0 ? 0 : static_cast<size_t>(n);
}
void serdata_get_keyhash(const ddsi_serdata* /*d*/, ddsi_keyhash* buffer, bool /*force_md5*/) {
    std::memset(buffer, 0, sizeof(*buffer));
}
#ifdef DDS_HAS_SHM
ddsi_serdata* serdata_from_iox(const ddsi_sertype* /*type*/, ddsi_serdata_kind /*kind*/,
                               void* /*subscriber*/, void* /*buffer*/) {
    return nullptr;
}
#endif

const ddsi_serdata_ops kSerdataOps = {
    serdata_eqkey,         serdata_size,        serdata_from_ser,    serdata_from_ser_iov,
    serdata_from_keyhash,  serdata_from_sample, serdata_to_ser,      serdata_to_ser_ref,
    serdata_to_ser_unref,  serdata_to_sample,   serdata_to_untyped,  serdata_untyped_to_sample,
    serdata_free,          serdata_print,       serdata_get_keyhash,
#ifdef DDS_HAS_SHM
    ddsi_serdata_iox_size, serdata_from_iox,
#endif
};

void sertype_free(ddsi_sertype* type) {
    ddsi_sertype_fini(type);
    delete type;
}
void sertype_zero_samples(const ddsi_sertype* /*type*/, void* /*samples*/, size_t /*count*/) {}
void sertype_realloc_samples(void** ptrs, const ddsi_sertype* /*type*/, void* /*old*/,
                             size_t /*old_count*/, size_t count) {
    std::fill(ptrs, ptrs + count, nullptr);
}
void sertype_free_samples(const ddsi_sertype* /*type*/, void** /*ptrs*/, size_t /*count*/,
                          dds_free_op_t /*op*/) {}
bool sertype_equal(const ddsi_sertype* /*a*/, const ddsi_sertype* /*b*/) { return true; }
uint32_t sertype_hash(const ddsi_sertype* /*type*/) { return 0; }

const ddsi_sertype_ops kSertypeOps = {
    ddsi_sertype_v0,
    nullptr,
    sertype_free,
    sertype_zero_samples,
    sertype_realloc_samples,
    sertype_free_samples,
    sertype_equal,
    sertype_hash,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

ddsi_sertype* new_sertype(const std::string& dds_type_name) {
    auto* type = new ddsi_sertype;
    ddsi_sertype_init_flags(type, dds_type_name.c_str(), &kSertypeOps, &kSerdataOps,
                            DDSI_SERTYPE_FLAG_TOPICKIND_NO_KEY);
    type->allowed_data_representation = DDS_DATA_REPRESENTATION_FLAG_XCDR1;
    return type;
}

// --- the DDS entities -----------------------------------------------------------------------

// The writer QoS of src/ros2/dds_writer.cpp (writer_qos) for a topic's ROS 2 QoS.
dds_qos_t* writer_qos(const orvex::Ros2Qos& ros2) {
    dds_qos_t* q = dds_create_qos();
    dds_qset_writer_data_lifecycle(q, false);
    dds_qset_reliability(q, DDS_RELIABILITY_RELIABLE, DDS_INFINITY);
    const bool keep_all = ros2.history == orvex::Ros2History::kKeepAll || ros2.depth == 0;
    const auto history = keep_all ? DDS_HISTORY_KEEP_ALL : DDS_HISTORY_KEEP_LAST;
    const auto depth = keep_all ? DDS_LENGTH_UNLIMITED : static_cast<int32_t>(ros2.depth);
    dds_qset_history(q, history, depth);
    if (ros2.durability == orvex::Ros2Durability::kTransientLocal) {
        dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
        dds_qset_durability_service(q, 0, history, depth, DDS_LENGTH_UNLIMITED,
                                    DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED);
    } else {
        dds_qset_durability(q, DDS_DURABILITY_VOLATILE);
    }
    const dds_data_representation_id_t xcdr1 = DDS_DATA_REPRESENTATION_XCDR1;
    dds_qset_data_representation(q, 1, &xcdr1);
    return q;
}

struct Writer {
    dds_entity_t writer = 0;
    const ddsi_sertype* type = nullptr;
};

std::atomic<bool> g_stop{false};

void on_stop_signal(int /*signal*/) { g_stop = true; }

int fail(const std::string& what, dds_return_t rc) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), dds_strretcode(rc));
    return 1;
}

// A topic of the adapter with default options.
struct TopicEntry {
    const orvex::TopicSpec* spec;
    std::string dds_topic;
    std::string dds_type;
};

std::vector<TopicEntry> adapter_topics(const orvex::Settings& settings) {
    std::vector<TopicEntry> topics;
    for (const orvex::TopicSpec& topic : orvex::topic_table()) {
        if (!topic.message_type || !orvex::topic_present(topic, settings)) {
            continue;
        }
        std::string dds_type;
        orvex::visit_message_type(*topic.message_type, [&dds_type](auto tag) {
            using M = typename decltype(tag)::type;
            dds_type = std::string(orvex::ros2_type_info<M>().dds_name);
        });
        topics.push_back({&topic, "rt" + orvex::topic_name(topic, settings), dds_type});
    }
    return topics;
}

}  // namespace

int main(int argc, char** argv) {
    const orvex::Settings settings;  // the adapter's default options
    const std::vector<TopicEntry> topics = adapter_topics(settings);
    if (argc == 2 && std::string(argv[1]) == "--list-topics") {
        for (const TopicEntry& t : topics) {
            std::printf("topic %s %s\n", t.dds_topic.c_str(), t.dds_type.c_str());
        }
        return 0;
    }
    std::string recording;
    long rate = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--recording") {
            recording = argv[i + 1];
        } else if (arg == "--rate") {
            rate = std::atol(argv[i + 1]);
        } else {
            recording.clear();
            break;
        }
    }
    if (recording.empty() || rate <= 0 || argc % 2 == 0) {
        std::fputs(
            "usage: orvex_bench_bare_cyclone --recording FILE [--rate HZ]\n"
            "       orvex_bench_bare_cyclone --list-topics\n",
            stderr);
        return 2;
    }
    const std::vector<Solution> solutions = payloads_of(recording, settings);
    if (solutions.empty()) {
        std::fprintf(stderr, "no solution in %s\n", recording.c_str());
        return 1;
    }

    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const orvex::dds::DdsEnvironment environment = orvex::dds::read_dds_environment();
    const dds_entity_t domain = dds_create_domain(
        environment.domain_id, orvex::dds::cyclone_configuration(environment, ::getpid()).c_str());
    if (domain < 0) {
        return fail("cannot create the domain", domain);
    }
    dds_qos_t* participant_qos = dds_create_qos();
    const std::string user_data = "enclave=/;";
    dds_qset_userdata(participant_qos, user_data.data(), user_data.size());
    const dds_entity_t participant =
        dds_create_participant(environment.domain_id, participant_qos, nullptr);
    dds_delete_qos(participant_qos);
    if (participant < 0) {
        return fail("cannot create the participant", participant);
    }
    const dds_entity_t publisher = dds_create_publisher(participant, nullptr, nullptr);
    if (publisher < 0) {
        return fail("cannot create the publisher", publisher);
    }

    // The writers of the topics the adapter creates, in the topic table's order.
    std::vector<Writer> writers(orvex::kTopicCount);
    for (const TopicEntry& topic : topics) {
        ddsi_sertype* type = new_sertype(topic.dds_type);
        const dds_entity_t t = dds_create_topic_sertype(participant, topic.dds_topic.c_str(), &type,
                                                        nullptr, nullptr, nullptr);
        if (t < 0) {
            return fail("cannot create topic " + topic.dds_topic, t);
        }
        dds_qos_t* qos = writer_qos(orvex::ros2_qos(*topic.spec, settings));
        const dds_entity_t w = dds_create_writer(publisher, t, qos, nullptr);
        dds_delete_qos(qos);
        if (w < 0) {
            return fail("cannot create a writer on " + topic.dds_topic, w);
        }
        writers[orvex::index_of(topic.spec->id)] = {w, type};
        std::printf("topic %s %s\n", topic.dds_topic.c_str(), topic.dds_type.c_str());
    }
    std::printf("solutions %zu\npublishing\n", solutions.size());
    std::fflush(stdout);

    timespec due{};
    clock_gettime(CLOCK_MONOTONIC, &due);
    const long period_ns = 1'000'000'000L / rate;
    std::size_t next = 0;
    while (!g_stop) {
        due.tv_nsec += period_ns;
        while (due.tv_nsec >= 1'000'000'000L) {
            due.tv_nsec -= 1'000'000'000L;
            ++due.tv_sec;
        }
        while (!g_stop && clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        if (g_stop) {
            break;
        }
        for (const Message& m : solutions[next]) {
            const Writer& w = writers[orvex::index_of(m.topic)];
            if (w.writer == 0) {
                continue;  // a topic the adapter has no writer for
            }
            const dds_return_t rc =
                dds_writecdr(w.writer, new_serdata(w.type, SDK_DATA, m.cdr.data(), m.cdr.size()));
            if (rc != DDS_RETCODE_OK) {
                return fail("cannot write", rc);
            }
        }
        next = (next + 1) % solutions.size();
    }
    dds_delete(domain);
    return 0;
}
