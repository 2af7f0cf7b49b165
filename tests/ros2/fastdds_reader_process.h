#pragma once

// orvex_fastdds_reader as a child process, and what it wrote.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/harness.h"

namespace orvex::test {

// One subscription of the reader: DDS topic and type names, QoS as the reader asks for it.
struct ReaderTopic {
    std::string topic;
    std::string type;
    bool reliable = true;
    bool transient_local = false;
    int depth = 100;
};

struct ReceivedSample {
    std::string topic;
    std::int64_t source_time_ns = 0;
    std::string writer_guid;  // 32 hex digits
    std::string payload;      // hex, encapsulation header included
};

class FastDdsReader {
public:
    // Starts the reader in domain and waits until its readers exist (started()) or it ended.
    FastDdsReader(std::uint32_t domain, const std::vector<ReaderTopic>& topics);
    ~FastDdsReader();
    FastDdsReader(const FastDdsReader&) = delete;
    FastDdsReader& operator=(const FastDdsReader&) = delete;

    bool started() const { return started_; }
    // The lines it wrote so far.
    std::vector<std::string> lines() const;
    std::vector<ReceivedSample> samples(const std::string& topic) const;
    // Guids of the writers it matched on topic (hex).
    std::vector<std::string> matched_writers(const std::string& topic) const;
    // What a discovered participant announced: user data (hex) and locators
    // ("<address>:<port>", multicast ones "mc:..."); nullopt when not seen.
    struct Announcement {
        std::string description;  // for writers: "<type> representation=... type_information=...
                                  // type_object=...", for participants the user data
        std::vector<std::string> locators;
    };
    std::optional<Announcement> participant_announcement(const std::string& guid) const;
    std::optional<Announcement> writer_announcement(const std::string& guid) const;

    bool wait_for_samples(const std::string& topic, std::size_t count,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    bool wait_for_match(const std::string& topic, std::size_t count = 1,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    bool wait_for_line(const std::string& prefix,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
    // Ends the reader with SIGTERM; true when it exited cleanly.
    bool stop();

private:
    std::string out_path_;
    std::unique_ptr<ChildProcess> process_;
    bool started_ = false;
};

}  // namespace orvex::test
