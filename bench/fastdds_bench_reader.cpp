// orvex_bench_fastdds_reader: the ROS 2 subscriber of the DDS benchmarks (ros2_bench.py). One
// Fast DDS participant with a reader per topic, set up as tests/ros2/fastdds_reader.cpp sets
// them up (as rmw_fastrtps does: payloads kept as bytes, no type object or information, XCDR1
// only, data sharing off; UDPv4 on 127.0.0.1 only, unicast discovery), but without writing each
// sample out as it comes: every sample is stamped on arrival (CLOCK_MONOTONIC and
// CLOCK_REALTIME, read first thing in the listener) and kept in memory, and the records are
// written when the reader is stopped.
//
// Usage: orvex_bench_fastdds_reader --status FILE --out FILE [--domain N] [--tow TOPIC]
//            --topic NAME,TYPE[,DEPTH] ...
// Readers are reliable and volatile, keep-last DEPTH (default 10, rclcpp's default).
// --status gets flushed lines as things happen: "ready", "matched <topic>", "first <topic>".
// --out gets, on SIGTERM or SIGINT:
//   count <topic> <samples> <payload bytes, headers included>
//   sample <topic index> <receive realtime ns> <source timestamp ns>   for every sample
//   tow <time_ref sec> <time_ref nanosec> <header stamp ns> <receive monotonic ns>
//       <receive realtime ns> <source timestamp ns>      for every sample on --tow, a
//                                                         sensor_msgs/msg/TimeReference
//   done
// Exit status 0, or 2 for a bad command line or an entity Fast DDS refuses to create.

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fastdds/dds/domain/DomainParticipant.hpp>
#include <fastdds/dds/domain/DomainParticipantFactory.hpp>
#include <fastdds/dds/subscriber/DataReader.hpp>
#include <fastdds/dds/subscriber/DataReaderListener.hpp>
#include <fastdds/dds/subscriber/SampleInfo.hpp>
#include <fastdds/dds/subscriber/Subscriber.hpp>
#include <fastdds/dds/subscriber/qos/DataReaderQos.hpp>
#include <fastdds/dds/topic/TypeSupport.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>
#include "ros2/fastdds_raw.h"

namespace {

namespace fdds = eprosima::fastdds::dds;
namespace rtps = eprosima::fastrtps::rtps;

using orvex::fastdds_raw::Payload;

std::int64_t now_ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

class Status {
public:
    explicit Status(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}
    ~Status() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    bool ok() const { return file_ != nullptr; }
    void line(const std::string& text) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::fprintf(file_, "%s\n", text.c_str());
        std::fflush(file_);
    }

private:
    std::FILE* file_;
    std::mutex mutex_;
};

struct SampleRecord {
    std::int64_t received_real;
    std::int64_t source;
};

struct TowRecord {
    std::int32_t sec;
    std::uint32_t nanosec;
    std::int64_t header_stamp;
    std::int64_t received_mono;
    std::int64_t received_real;
    std::int64_t source;
};

std::uint32_t read_u32(const Payload& p, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | p[at + static_cast<std::size_t>(i)];
    }
    return v;
}

// time_ref and the header stamp of a little-endian sensor_msgs/msg/TimeReference payload: the
// body after the 4-byte encapsulation header is stamp (int32 sec, uint32 nanosec), frame_id
// (uint32 length with the NUL, bytes), time_ref at the next 4-byte boundary.
bool parse_time_reference(const Payload& p, TowRecord& out) {
    constexpr std::size_t kBody = 4;
    if (p.size() < kBody + 12) {
        return false;
    }
    const std::uint32_t frame_length = read_u32(p, kBody + 8);
    const std::size_t time_ref = kBody + ((12 + frame_length + 3) & ~std::size_t{3});
    if (frame_length > p.size() || time_ref + 8 > p.size()) {
        return false;
    }
    out.header_stamp =
        static_cast<std::int64_t>(static_cast<std::int32_t>(read_u32(p, kBody))) * 1'000'000'000 +
        read_u32(p, kBody + 4);
    out.sec = static_cast<std::int32_t>(read_u32(p, time_ref));
    out.nanosec = read_u32(p, time_ref + 4);
    return true;
}

class ReaderListener : public fdds::DataReaderListener {
public:
    ReaderListener(std::string topic, std::size_t index, bool is_tow, Status& status)
        : topic_(std::move(topic)), index_(index), is_tow_(is_tow), status_(status) {
        samples_.reserve(1 << 16);
    }

    void on_data_available(fdds::DataReader* reader) override {
        const std::int64_t mono = now_ns(CLOCK_MONOTONIC);
        const std::int64_t real = now_ns(CLOCK_REALTIME);
        fdds::SampleInfo info;
        while (reader->take_next_sample(&payload_, &info) == ReturnCode_t::RETCODE_OK) {
            if (!info.valid_data) {
                continue;
            }
            const std::lock_guard<std::mutex> lock(mutex_);
            const std::int64_t source = info.source_timestamp.to_ns();
            samples_.push_back({real, source});
            bytes_ += payload_.size();
            if (is_tow_) {
                TowRecord tow{};
                if (parse_time_reference(payload_, tow)) {
                    tow.received_mono = mono;
                    tow.received_real = real;
                    tow.source = source;
                    tows_.push_back(tow);
                }
            }
            if (samples_.size() == 1) {
                status_.line("first " + topic_);
            }
        }
    }

    void on_subscription_matched(fdds::DataReader* /*reader*/,
                                 const fdds::SubscriptionMatchedStatus& status) override {
        if (status.current_count_change > 0) {
            status_.line("matched " + topic_);
        }
    }

    void write(std::FILE* out) {
        const std::lock_guard<std::mutex> lock(mutex_);
        std::fprintf(out, "count %s %zu %zu\n", topic_.c_str(), samples_.size(), bytes_);
        for (const auto& s : samples_) {
            std::fprintf(out, "sample %zu %lld %lld\n", index_,
                         static_cast<long long>(s.received_real), static_cast<long long>(s.source));
        }
        for (const auto& t : tows_) {
            std::fprintf(out, "tow %d %u %lld %lld %lld %lld\n", t.sec, t.nanosec,
                         static_cast<long long>(t.header_stamp),
                         static_cast<long long>(t.received_mono),
                         static_cast<long long>(t.received_real), static_cast<long long>(t.source));
        }
    }

private:
    std::string topic_;
    std::size_t index_;
    bool is_tow_;
    Status& status_;
    Payload payload_;  // only the listener thread of this reader touches it
    std::mutex mutex_;
    std::vector<SampleRecord> samples_;
    std::size_t bytes_ = 0;
    std::vector<TowRecord> tows_;
};

struct TopicOption {
    std::string name;
    std::string type;
    int depth = 10;
};

bool parse_topic(const std::string& text, TopicOption& topic) {
    std::vector<std::string> fields;
    std::stringstream stream(text);
    for (std::string field; std::getline(stream, field, ',');) {
        fields.push_back(field);
    }
    if (fields.size() < 2 || fields.size() > 3 || fields[0].empty() || fields[1].empty()) {
        return false;
    }
    topic.name = fields[0];
    topic.type = fields[1];
    if (fields.size() == 3) {
        topic.depth = std::atoi(fields[2].c_str());
        if (topic.depth <= 0 || topic.depth > 100000) {
            return false;
        }
    }
    return true;
}

int usage() {
    std::fputs(
        "usage: orvex_bench_fastdds_reader --status FILE --out FILE [--domain N] [--tow TOPIC]\n"
        "           --topic NAME,TYPE[,DEPTH] ...\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string status_path;
    std::string out_path;
    std::string tow_topic;
    int domain = 0;
    std::vector<TopicOption> topics;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        const std::string value = argv[i + 1];
        if (arg == "--status") {
            status_path = value;
        } else if (arg == "--out") {
            out_path = value;
        } else if (arg == "--domain") {
            domain = std::atoi(value.c_str());
        } else if (arg == "--tow") {
            tow_topic = value;
        } else if (arg == "--topic") {
            TopicOption topic;
            if (!parse_topic(value, topic)) {
                return usage();
            }
            topics.push_back(topic);
        } else {
            return usage();
        }
    }
    if (argc % 2 == 0 || status_path.empty() || out_path.empty() || topics.empty()) {
        return usage();
    }
    Status status(status_path);
    if (!status.ok()) {
        std::perror(status_path.c_str());
        return 2;
    }

    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    auto* factory = fdds::DomainParticipantFactory::get_instance();
    fdds::DomainParticipant* participant = factory->create_participant(
        domain, orvex::fastdds_raw::loopback_participant_qos("orvex_bench_fastdds_reader"));
    if (participant == nullptr) {
        std::fputs("cannot create the Fast DDS participant\n", stderr);
        return 2;
    }
    fdds::Subscriber* subscriber = participant->create_subscriber(fdds::SUBSCRIBER_QOS_DEFAULT);
    std::map<std::string, fdds::TypeSupport> types;
    std::vector<std::unique_ptr<ReaderListener>> listeners;
    for (const auto& t : topics) {
        fdds::Topic* topic = orvex::fastdds_raw::raw_topic(*participant, types, t.name, t.type);
        if (topic == nullptr) {
            return 2;
        }
        const fdds::DataReaderQos qos = orvex::fastdds_raw::ros2_reader_qos(true, false, t.depth);
        listeners.push_back(std::make_unique<ReaderListener>(t.name, listeners.size(),
                                                             t.name == tow_topic, status));
        if (subscriber->create_datareader(topic, qos, listeners.back().get()) == nullptr) {
            std::fprintf(stderr, "cannot create a reader on %s\n", t.name.c_str());
            return 2;
        }
    }
    status.line("ready");

    int signal = 0;
    sigwait(&stop_signals, &signal);
    // The readers go first, so that no listener runs while the records are written.
    participant->delete_contained_entities();
    std::FILE* out = std::fopen(out_path.c_str(), "w");
    if (out == nullptr) {
        std::perror(out_path.c_str());
        factory->delete_participant(participant);
        return 2;
    }
    for (const auto& listener : listeners) {
        listener->write(out);
    }
    std::fputs("done\n", out);
    std::fclose(out);
    factory->delete_participant(participant);
    return 0;
}
