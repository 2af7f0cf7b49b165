// orvex_fastdds_reader: an independent ROS 2 subscriber on Fast DDS for the tests. It subscribes
// to DDS topics by their ROS 2 type names with readers set up as rmw_fastrtps makes them
// (rmw_fastrtps_cpp/src/subscription.cpp, rmw_fastrtps_shared_cpp/src/TypeSupport_impl.cpp):
// the type keeps the serialized payload as bytes, announces no XTypes type object or
// information, the reader's data representation is XCDR1 only and data sharing is off. The
// participant stays on the loopback: UDPv4 only on 127.0.0.1 (no shared-memory transport),
// unicast discovery with 127.0.0.1 as initial peer, no multicast.
//
// Usage: orvex_fastdds_reader --out FILE [--domain N] [--count N]
//            --topic NAME,TYPE[,reliable|best_effort][,volatile|transient_local][,DEPTH]
// Lines written to FILE, each flushed at once:
//   ready <participant guid>
//   participant <guid> user_data=<hex> locators=<list>
//                                             a participant was discovered, with its user data
//                                             and every locator it announced
//   writer <topic> <guid> <type> representation=<ids> type_information=yes|no type_object=yes|no
//          locators=<list>                    a writer was discovered, with what it announced
// Empty values are "-"; a locator is "<address>:<port>", multicast ones prefixed "mc:".
//   matched <topic> <writer guid>            a writer matched (as the reader saw it)
//   unmatched <topic> <writer guid>
//   incompatible <topic> <QoS policy id>     a writer offered incompatible QoS
//   sample <topic> <source time ns> <writer guid> <payload hex, header included>
//   done                                      every topic received --count samples
// Runs until SIGTERM or SIGINT, or until every topic received --count samples (when given).
// Exit status 0, or 2 for a bad command line or an entity Fast DDS refuses to create.

#include <fastdds/rtps/common/InstanceHandle.h>
#include <fastrtps/utils/IPLocator.h>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/domain/DomainParticipantListener.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include "ros2/fastdds_raw.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Debian's Fast DDS 2.9 deletes its statistics reader through a base class of another size when
// a participant's entities are deleted; AddressSanitizer reports that in this reader's
// instrumented build. It is the library's fault, not this reader's: that one check stays off.
// The sanitizer runtime looks for this very name.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming)
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

namespace {

namespace fdds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastrtps::rtps;

using orvex::fastdds_raw::Payload;

std::string hex(const unsigned char* data, std::size_t size) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0xf]);
    }
    return out;
}

std::string hex(const rtps::GUID_t& guid) {
    unsigned char bytes[16];
    std::memcpy(bytes, guid.guidPrefix.value, 12);
    std::memcpy(bytes + 12, guid.entityId.value, 4);
    return hex(bytes, sizeof bytes);
}

class Output {
public:
    explicit Output(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}
    ~Output() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool ok() const { return file_ != nullptr; }

    void line(const std::string& text) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::fputs(text.c_str(), file_);
        std::fputc('\n', file_);
        std::fflush(file_);
    }

private:
    std::FILE* file_;
    std::mutex mutex_;
};

struct TopicOptions {
    std::string name;
    std::string type;
    bool reliable = true;
    bool transient_local = false;
    int depth = 100;
};

std::atomic<bool> g_all_done{false};

class Counter {
public:
    Counter(std::size_t topics, long target) : remaining_(topics), target_(target) {}

    // One more sample of a topic that has had `count` so far.
    void add(long count) {
        if (target_ > 0 && count == target_ && --remaining_ == 0) {
            g_all_done = true;
        }
    }

private:
    std::atomic<std::size_t> remaining_;
    long target_;
};

class ReaderListener : public fdds::DataReaderListener {
public:
    ReaderListener(std::string topic, Output& out, Counter& counter)
        : topic_(std::move(topic)), out_(out), counter_(counter) {}

    void on_data_available(fdds::DataReader* reader) override {
        Payload payload;
        fdds::SampleInfo info;
        while (reader->take_next_sample(&payload, &info) == ReturnCode_t::RETCODE_OK) {
            if (!info.valid_data) {
                continue;
            }
            std::ostringstream line;
            line << "sample " << topic_ << ' ' << info.source_timestamp.to_ns() << ' '
                 << hex(info.sample_identity.writer_guid()) << ' '
                 << hex(payload.data(), payload.size());
            out_.line(line.str());
            counter_.add(++received_);
        }
    }

    void on_subscription_matched(fdds::DataReader* /*reader*/,
                                 const fdds::SubscriptionMatchedStatus& status) override {
        const rtps::GUID_t writer = rtps::iHandle2GUID(status.last_publication_handle);
        out_.line((status.current_count_change > 0 ? "matched " : "unmatched ") + topic_ + ' ' +
                  hex(writer));
    }

    void on_requested_incompatible_qos(
        fdds::DataReader* /*reader*/, const fdds::RequestedIncompatibleQosStatus& status) override {
        out_.line("incompatible " + topic_ + ' ' + std::to_string(status.last_policy_id));
    }

private:
    std::string topic_;
    Output& out_;
    Counter& counter_;
    long received_ = 0;
};

std::string or_dash(const std::string& text) { return text.empty() ? "-" : text; }

std::string locator_list(std::initializer_list<const rtps::RemoteLocatorList*> lists) {
    std::string out;
    const auto add = [&out](const rtps::Locator_t& locator, const char* prefix) {
        out += (out.empty() ? "" : ",") + std::string(prefix) +
               rtps::IPLocator::ip_to_string(locator) + ':' + std::to_string(locator.port);
    };
    for (const auto* list : lists) {
        for (const auto& locator : list->unicast) {
            add(locator, "");
        }
        for (const auto& locator : list->multicast) {
            add(locator, "mc:");
        }
    }
    return or_dash(out);
}

class ParticipantListener : public fdds::DomainParticipantListener {
public:
    explicit ParticipantListener(Output& out) : out_(out) {}

    void on_participant_discovery(fdds::DomainParticipant* /*participant*/,
                                  rtps::ParticipantDiscoveryInfo&& info) override {
        if (info.status == rtps::ParticipantDiscoveryInfo::DISCOVERED_PARTICIPANT) {
            const auto& user_data = info.info.m_userData.data_vec();
            out_.line("participant " + hex(info.info.m_guid) + " user_data=" +
                      or_dash(hex(user_data.data(), user_data.size())) + " locators=" +
                      locator_list({&info.info.metatraffic_locators, &info.info.default_locators}));
        }
    }

    void on_publisher_discovery(fdds::DomainParticipant* /*participant*/,
                                rtps::WriterDiscoveryInfo&& info) override {
        if (info.status != rtps::WriterDiscoveryInfo::DISCOVERED_WRITER) {
            return;
        }
        const auto& writer = info.info;
        std::string representations;
        for (const auto id : writer.m_qos.representation.m_value) {
            representations += (representations.empty() ? "" : ",") + std::to_string(id);
        }
        out_.line("writer " + writer.topicName().to_string() + ' ' + hex(writer.guid()) + ' ' +
                  writer.typeName().to_string() +
                  " representation=" + (representations.empty() ? "-" : representations) +
                  " type_information=" + (writer.has_type_information() ? "yes" : "no") +
                  " type_object=" + (writer.has_type() ? "yes" : "no") +
                  " locators=" + locator_list({&writer.remote_locators()}));
    }

private:
    Output& out_;
};

bool parse_topic(const std::string& text, TopicOptions& topic) {
    std::vector<std::string> fields;
    std::stringstream stream(text);
    for (std::string field; std::getline(stream, field, ',');) {
        fields.push_back(field);
    }
    if (fields.size() < 2 || fields[0].empty() || fields[1].empty()) {
        return false;
    }
    topic.name = fields[0];
    topic.type = fields[1];
    for (std::size_t i = 2; i < fields.size(); ++i) {
        const std::string& f = fields[i];
        if (f == "reliable" || f == "best_effort") {
            topic.reliable = f == "reliable";
        } else if (f == "volatile" || f == "transient_local") {
            topic.transient_local = f == "transient_local";
        } else if (!f.empty() && f.find_first_not_of("0123456789") == std::string::npos &&
                   f.size() < 7) {
            topic.depth = std::atoi(f.c_str());
        } else {
            return false;
        }
    }
    return true;
}

int usage() {
    std::fputs(
        "usage: orvex_fastdds_reader --out FILE [--domain N] [--count N]\n"
        "           --topic NAME,TYPE[,reliable|best_effort][,volatile|transient_local]"
        "[,DEPTH] ...\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out_path;
    int domain = 0;
    long count = 0;
    std::vector<TopicOptions> topics;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            return usage();
        }
        const std::string value = argv[++i];
        if (arg == "--out") {
            out_path = value;
        } else if (arg == "--domain") {
            domain = std::atoi(value.c_str());
        } else if (arg == "--count") {
            count = std::atol(value.c_str());
        } else if (arg == "--topic") {
            TopicOptions topic;
            if (!parse_topic(value, topic)) {
                return usage();
            }
            topics.push_back(topic);
        } else {
            return usage();
        }
    }
    if (out_path.empty() || topics.empty()) {
        return usage();
    }
    Output out(out_path);
    if (!out.ok()) {
        std::perror(out_path.c_str());
        return 2;
    }

    // Fast DDS's threads inherit the blocked signals; the main thread takes them with sigwait.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto* factory = fdds::DomainParticipantFactory::get_instance();
    ParticipantListener participant_listener(out);
    fdds::DomainParticipant* participant = factory->create_participant(
        domain, orvex::fastdds_raw::loopback_participant_qos("orvex_fastdds_reader"),
        &participant_listener, fdds::StatusMask::none());
    if (participant == nullptr) {
        std::fputs("cannot create the Fast DDS participant\n", stderr);
        return 2;
    }
    fdds::Subscriber* subscriber = participant->create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT);
    Counter counter(topics.size(), count);
    std::map<std::string, fdds::TypeSupport> types;
    std::vector<std::unique_ptr<ReaderListener>> listeners;
    for (const auto& t : topics) {
        fdds::Topic* topic = orvex::fastdds_raw::raw_topic(*participant, types, t.name, t.type);
        if (topic == nullptr) {
            return 2;
        }
        const fdds::DataReaderQos qos =
            orvex::fastdds_raw::ros2_reader_qos(t.reliable, t.transient_local, t.depth);
        listeners.push_back(std::make_unique<ReaderListener>(t.name, out, counter));
        if (subscriber->create_datareader(topic, qos, listeners.back().get()) == nullptr) {
            std::fprintf(stderr, "cannot create a reader on %s\n", t.name.c_str());
            return 2;
        }
    }
    out.line("ready " + hex(participant->guid()));

    const timespec poll_period{0, 50'000'000};
    while (!g_all_done) {
        if (sigtimedwait(&stop_signals, nullptr, &poll_period) > 0) {
            break;
        }
    }
    if (g_all_done) {
        out.line("done");
    }
    participant->delete_contained_entities();
    factory->delete_participant(participant);
    return 0;
}
