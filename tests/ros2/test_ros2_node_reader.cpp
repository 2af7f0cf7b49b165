// orvex_ros2_adapter read by a ROS 2 subscriber in pure JavaScript: @foxglove/ros2, an RTPS
// stack no one here wrote, with no DDS library under it (ros2_node_reader.mjs). It finds its
// peers by multicast only, so the whole test runs in a private network namespace of its own
// (unshare -n, or -rn when not root) whose loopback carries multicast: the program, the
// simulated fusion host on 127.0.0.1 and the reader, nothing of it on the machine's network.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ros2/test_domain.h"
#include "support/child_process.h"
#include "support/harness.h"
#include "support/ros2_oracle.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

// Cyclone on the loopback, with multicast: the reader announces itself only there.
const std::string kCycloneOnLoopback =
    "<CycloneDDS><Domain><General><Interfaces><NetworkInterface name=\"lo\" multicast=\"true\"/>"
    "</Interfaces><AllowMulticast>true</AllowMulticast></General></Domain></CycloneDDS>";

const std::string kTow = "/orvex/solution/tow";
const std::string kPosLlh = "/orvex/solution/pos_llh";
const std::string kStation = "/orvex/solution/pos_reference_station";
const std::string kTf = "/tf";

using Fields = std::map<std::string, std::string>;

// One printed message: "<topic> <path>=<value> ...", strings JSON-quoted.
Fields parse_fields(const std::string& text) {
    Fields fields;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t equals = text.find('=', i);
        if (equals == std::string::npos) {
            break;
        }
        const std::string key = text.substr(i, equals - i);
        std::string value;
        i = equals + 1;
        if (i < text.size() && text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                }
                value += text[i];
            }
            ++i;  // the closing quote
        } else {
            const std::size_t end = std::min(text.find(' ', i), text.size());
            value = text.substr(i, end - i);
            i = end;
        }
        fields[key] = value;
        i = std::min(text.find_first_not_of(' ', i), text.size());
    }
    return fields;
}

// ros2_node_reader.mjs as a child process: its lines by topic.
class NodeReader {
public:
    NodeReader(std::uint32_t domain, const std::vector<std::string>& topics) {
        std::vector<std::string> argv = {ORVEX_NODE_JS, ORVEX_NODE_READER_PATH, ORVEX_JS_DIR,
                                         std::to_string(domain), "127.0.0.1"};
        argv.insert(argv.end(), topics.begin(), topics.end());
        process_ = std::make_unique<ChildProcess>(argv, log_path("ros2-node-reader"));
    }
    ~NodeReader() { stop(); }
    NodeReader(const NodeReader&) = delete;
    NodeReader& operator=(const NodeReader&) = delete;

    bool wait_ready() const { return process_->wait_for_output("ready\n"); }
    std::vector<std::string> lines(const std::string& topic) const {
        std::vector<std::string> out;
        std::istringstream all(process_->output());
        for (std::string line; std::getline(all, line);) {
            if (line.rfind(topic + " ", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    std::vector<Fields> messages(const std::string& topic) const {
        std::vector<Fields> out;
        for (const auto& line : lines(topic)) {
            out.push_back(parse_fields(line.substr(topic.size() + 1)));
        }
        return out;
    }
    std::string output() const { return process_->output(); }
    int stop() {
        if (!process_->running()) {
            return process_->wait(0ms);
        }
        process_->signal(SIGTERM);
        return process_->wait(30s);
    }

private:
    std::unique_ptr<ChildProcess> process_;
};

double number(const Fields& fields, const std::string& key) {
    const auto it = fields.find(key);
    return it == fields.end() ? std::nan("") : std::stod(it->second);
}

std::string stamp(const Fields& fields, const std::string& header = "header") {
    const auto sec = fields.find(header + ".stamp.sec");
    const auto nsec = fields.find(header + ".stamp.nsec");
    return sec == fields.end() || nsec == fields.end() ? "" : sec->second + "." + nsec->second;
}

// The messages of the solution whose header stamp is `at`.
std::vector<Fields> stamped(const std::vector<Fields>& messages, const std::string& at,
                            const std::string& header = "header") {
    std::vector<Fields> out;
    for (const auto& m : messages) {
        if (stamp(m, header) == at) {
            out.push_back(m);
        }
    }
    return out;
}

using Vec3 = SolutionRecord::Vec3;

struct Sent {
    double tow;
    Vec3 pos_llh;
    Vec3 pos;  // north, east, down
};

SolutionRecord record_of(const Sent& sent) {
    SolutionRecord record = make_distinct_record();
    record.tow = sent.tow;
    record.pos_llh = sent.pos_llh;
    record.pos = sent.pos;
    return record;
}

SolutionExtension with_station(const Vec3& position) {
    SolutionExtension ext;
    StationEntry station;
    station.position_flag = 1;
    station.position = position;
    ext.stations.push_back(station);
    return ext;
}

// Solutions with the tow, pos_llh and station of each row go out; the reader prints the
// decoded /tow, /pos_llh and /tf of every one, once, with the values the host sent (tf in ENU:
// east, north, up), all three with the solution's header stamp. Then a second reader joins after
// the last solution: transient-local, it still gets the latched reference station, of that
// last solution.
TEST(Ros2NodeReader, PureJavaScriptReaderDecodesWhatTheHostSent) {
    ORVEX_RUN_IN_NETWORK_NAMESPACE(true);

    TcpHost host;
    ChildProcess adapter(
        {ORVEX_ROS2_ADAPTER_PATH, "zorsolution2ros", "--port", std::to_string(host.port()),
         "--reconnection_delay", "1", "--publisher_queue_size", "1000", "--publish_ref_station",
         "--publish_to_tf"},
        log_path("ros2-adapter"),
        {"ROS_DOMAIN_ID=" + std::to_string(test_domain()), "ROS_LOCALHOST_ONLY=",
         "ROS_AUTOMATIC_DISCOVERY_RANGE=", "CYCLONEDDS_URI=" + kCycloneOnLoopback});
    ASSERT_TRUE(host.wait_for_client()) << adapter.output();
    // The volatile topics as a ROS 2 subscriber with the default QoS asks for them.
    NodeReader reader(test_domain(), {kTow + ":sensor_msgs/msg/TimeReference:volatile",
                                      kPosLlh + ":geometry_msgs/msg/PointStamped:volatile",
                                      kTf + ":tf2_msgs/msg/TFMessage:volatile"});
    ASSERT_TRUE(reader.wait_ready()) << reader.output();

    const Vec3 station = {48.1, 11.2, 530.25};
    const SolutionExtension ext = with_station(station);
    // Volatile samples reach the reader once both sides matched: solutions of other times of
    // week go out every 100 ms until it has one on every topic (which keeps the link alive).
    double warm_up_tow = 500.0;
    ASSERT_TRUE(wait_for(
        [&] {
            if (!reader.lines(kTow).empty() && !reader.lines(kPosLlh).empty() &&
                !reader.lines(kTf).empty()) {
                return true;
            }
            host.send(encode_solution_frame(record_of({warm_up_tow, {}, {}}), &ext));
            warm_up_tow += 0.1;
            std::this_thread::sleep_for(100ms);
            return false;
        },
        60s))
        << reader.output() << adapter.output();

    const std::vector<Sent> sent = {
        {1000.25, {48.125, 11.5625, 512.5}, {1.5, -2.25, 0.75}},
        {1000.5, {48.1250001, 11.5625002, 513.25}, {2.0, -3.5, -0.125}},
        {1000.75, {-33.8568, 151.2153, 58.0}, {-7.25, 4.0, 1.0}},
        {1001.0, {0.0, -0.000001, -12.5}, {1e-3, 1e3, -1e-3}},
    };
    for (const auto& s : sent) {
        ASSERT_TRUE(host.send(encode_solution_frame(record_of(s), &ext)));
    }
    // The solutions by tow, the reader's /tow message of each.
    const auto tow_messages = [&](double tow) {
        std::vector<Fields> out;
        for (const auto& m : reader.messages(kTow)) {
            // In nanoseconds, exact for these times of week.
            if (std::stoll(m.at("time_ref.sec")) * 1'000'000'000 +
                    std::stoll(m.at("time_ref.nsec")) ==
                std::llround(tow * 1e9)) {
                out.push_back(m);
            }
        }
        return out;
    };
    const auto all_three_arrived = [&](const Sent& s) {
        const auto tow = tow_messages(s.tow);
        return !tow.empty() && !stamped(reader.messages(kPosLlh), stamp(tow[0])).empty() &&
               !stamped(reader.messages(kTf), stamp(tow[0]), "transforms[0].header").empty();
    };
    ASSERT_TRUE(
        wait_for([&] { return std::all_of(sent.begin(), sent.end(), all_three_arrived); }, 30s))
        << reader.output();

    std::vector<std::string> printed;
    std::string last_stamp;
    for (const auto& s : sent) {
        SCOPED_TRACE(s.tow);
        const auto tow = tow_messages(s.tow);
        ASSERT_EQ(tow.size(), 1U);
        EXPECT_EQ(tow[0].at("source"), "orvex tow");
        EXPECT_EQ(tow[0].at("header.frame_id"), "");
        last_stamp = stamp(tow[0]);

        const auto llh = stamped(reader.messages(kPosLlh), last_stamp);
        ASSERT_EQ(llh.size(), 1U);
        EXPECT_EQ(llh[0].at("header.frame_id"), "world");
        EXPECT_EQ(number(llh[0], "point.x"), s.pos_llh[0]);
        EXPECT_EQ(number(llh[0], "point.y"), s.pos_llh[1]);
        EXPECT_EQ(number(llh[0], "point.z"), s.pos_llh[2]);

        const auto tf = stamped(reader.messages(kTf), last_stamp, "transforms[0].header");
        ASSERT_EQ(tf.size(), 1U);
        EXPECT_EQ(tf[0].count("transforms[1].child_frame_id"), 0U);
        EXPECT_EQ(tf[0].at("transforms[0].header.frame_id"), "map");
        EXPECT_EQ(tf[0].at("transforms[0].child_frame_id"), "base_link");
        EXPECT_EQ(number(tf[0], "transforms[0].transform.translation.x"), s.pos[1]);
        EXPECT_EQ(number(tf[0], "transforms[0].transform.translation.y"), s.pos[0]);
        EXPECT_EQ(number(tf[0], "transforms[0].transform.translation.z"), -s.pos[2]);
        double norm = 0.0;
        for (const char* axis : {"x", "y", "z", "w"}) {
            const double q = number(tf[0], std::string("transforms[0].transform.rotation.") + axis);
            norm += q * q;
        }
        EXPECT_NEAR(norm, 1.0, 1e-12);
    }
    for (const auto& topic : {kTow, kPosLlh, kTf}) {
        const std::string header = topic == kTf ? "transforms[0].header" : "header";
        for (const auto& line : reader.lines(topic)) {
            if (stamp(parse_fields(line.substr(topic.size() + 1)), header) == last_stamp) {
                printed.push_back(line);
            }
        }
    }

    // No solution goes out any more; a reader that joins now asks for the station with
    // @foxglove/ros2's own QoS (transient-local) and gets the one the writer keeps.
    NodeReader late(test_domain(), {kStation + ":geometry_msgs/msg/PointStamped"});
    ASSERT_TRUE(late.wait_ready()) << late.output();
    ASSERT_TRUE(wait_for([&] { return !late.lines(kStation).empty(); }, 30s)) << late.output();
    const auto latched = late.messages(kStation);
    ASSERT_EQ(latched.size(), 1U);
    EXPECT_EQ(stamp(latched[0]), last_stamp);
    EXPECT_EQ(latched[0].at("header.frame_id"), "world");
    EXPECT_EQ(number(latched[0], "point.x"), station[0]);
    EXPECT_EQ(number(latched[0], "point.y"), station[1]);
    EXPECT_EQ(number(latched[0], "point.z"), station[2]);
    printed.push_back(late.lines(kStation).front());

    std::cout << "What @foxglove/ros2 decoded of the last solution:\n";
    for (const auto& line : printed) {
        std::cout << line << '\n';
    }
    EXPECT_EQ(reader.stop(), 0);
    EXPECT_EQ(late.stop(), 0);
    adapter.signal(SIGTERM);
    EXPECT_EQ(adapter.wait(), 0);
}

}  // namespace
}  // namespace orvex::test
