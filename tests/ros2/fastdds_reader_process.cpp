/*
 * Runs the reader executable as a child process and answers every query by re-reading and
 * re-parsing the whole text file it writes. The constructor passes one "--topic" argument per
 * subscription, then polls until a "ready " line appears or the process ends. Queries pick lines
 * by their first word and field count. The wait methods poll those queries until a count is
 * reached or the timeout passes. stop also runs from the destructor, so it handles a process that
 * has already exited.
 */
#include "ros2/fastdds_reader_process.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

namespace orvex::test {

namespace {

// Runs of whitespace produce no empty fields, so a field can never contain a space.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; stream >> field;) {
        fields.push_back(field);
    }
    return fields;
}

}  // namespace

FastDdsReader::FastDdsReader(std::uint32_t domain, const std::vector<ReaderTopic>& topics)
    : out_path_(log_path("fastdds-reader-out")) {
    std::vector<std::string> argv = {ORVEX_FASTDDS_READER_PATH, "--out", out_path_, "--domain",
                                     std::to_string(domain)};
    for (const auto& t : topics) {
        argv.emplace_back("--topic");
        // Each subscription becomes one comma-joined argument; for example topic "rt/x", type "T",
        // reliable, volatile, depth 10 gives "rt/x,T,reliable,volatile,10".
        argv.push_back(t.topic + "," + t.type + "," + (t.reliable ? "reliable" : "best_effort") +
                       "," + (t.transient_local ? "transient_local" : "volatile") + "," +
                       std::to_string(t.depth));
    }
    process_ = std::make_unique<ChildProcess>(argv, log_path("fastdds-reader"));
    // The inner wait gets a zero timeout so that the outer wait_for does the actual waiting.
    const auto ready = [this] { return wait_for_line("ready ", std::chrono::milliseconds(0)); };
    // The wait ends early if the process exits; started_ then checks again, so a reader that wrote
    // "ready " before exiting still counts as started.
    wait_for([&] { return ready() || !process_->running(); });
    started_ = ready();
}

FastDdsReader::~FastDdsReader() { stop(); }

std::vector<std::string> FastDdsReader::lines() const {
    std::vector<std::string> out;
    // If the file does not exist yet, the stream fails at once and the result is empty.
    std::ifstream file(out_path_);
    for (std::string line; std::getline(file, line);) {
        out.push_back(line);
    }
    return out;
}

std::vector<ReceivedSample> FastDdsReader::samples(const std::string& topic) const {
    std::vector<ReceivedSample> out;
    for (const auto& line : lines()) {
        const auto f = split(line);
        // A sample line has exactly five fields: the word "sample", topic, source time, writer
        // guid and payload. std::stoll throws if the time field is not a number.
        if (f.size() == 5 && f[0] == "sample" && f[1] == topic) {
            out.push_back({f[1], std::stoll(f[2]), f[3], f[4]});
        }
    }
    return out;
}

std::vector<std::string> FastDdsReader::matched_writers(const std::string& topic) const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
        const auto f = split(line);
        if (f.size() == 3 && f[0] == "matched" && f[1] == topic) {
            out.push_back(f[2]);
        }
    }
    return out;
}

namespace {

// The value of a "key=value" field; "-" stands for empty.
std::string value_of(const std::string& field, const std::string& key) {
    // Using rfind at position 0 tests for a prefix. A field with another key gives an empty
    // string, the same result as "-".
    if (field.rfind(key + "=", 0) != 0) {
        return {};
    }
    const std::string value = field.substr(key.size() + 1);
    return value == "-" ? std::string() : value;
}

std::vector<std::string> comma_list(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');) {
        out.push_back(item);
    }
    return out;
}

}  // namespace

std::optional<FastDdsReader::Announcement> FastDdsReader::participant_announcement(
    const std::string& guid) const {
    for (const auto& line : lines()) {
        const auto f = split(line);
        // A participant line has four fields: the word, the guid, then the user_data= and
        // locators= fields.
        if (f.size() == 4 && f[0] == "participant" && f[1] == guid) {
            return Announcement{value_of(f[2], "user_data"),
                                comma_list(value_of(f[3], "locators"))};
        }
    }
    return std::nullopt;
}

std::optional<FastDdsReader::Announcement> FastDdsReader::writer_announcement(
    const std::string& guid) const {
    for (const auto& line : lines()) {
        const auto f = split(line);
        // The guid is the third field. Fields four to seven are rejoined with single spaces, for
        // example "T representation=- type_information=no type_object=no".
        if (f.size() == 8 && f[0] == "writer" && f[2] == guid) {
            return Announcement{f[3] + ' ' + f[4] + ' ' + f[5] + ' ' + f[6],
                                comma_list(value_of(f[7], "locators"))};
        }
    }
    return std::nullopt;
}

bool FastDdsReader::wait_for_samples(const std::string& topic, std::size_t count,
                                     std::chrono::milliseconds timeout) const {
    // Each poll re-reads the whole file through samples.
    return wait_for([&] { return samples(topic).size() >= count; }, timeout);
}

bool FastDdsReader::wait_for_match(const std::string& topic, std::size_t count,
                                   std::chrono::milliseconds timeout) const {
    return wait_for([&] { return matched_writers(topic).size() >= count; }, timeout);
}

bool FastDdsReader::wait_for_line(const std::string& prefix,
                                  std::chrono::milliseconds timeout) const {
    return wait_for(
        [&] {
            const auto all = lines();
            return std::any_of(all.begin(), all.end(), [&](const std::string& line) {
                return line.compare(0, prefix.size(), prefix) == 0;
            });
        },
        timeout);
}

bool FastDdsReader::stop() {
    if (!process_->running()) {
        // Only an exit status of 0 counts as a clean exit.
        return process_->wait(std::chrono::milliseconds(0)) == 0;
    }
    process_->signal(SIGTERM);
    // The process gets up to 30 seconds to exit after SIGTERM.
    return process_->wait(std::chrono::seconds(30)) == 0;
}

}  // namespace orvex::test
