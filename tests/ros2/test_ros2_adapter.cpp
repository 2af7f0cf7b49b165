// orvex_ros2_adapter end to end: the program alone (no ROS master), a real TCP peer as the fusion
// host, and Fast DDS (orvex_fastdds_reader, set up as rmw_fastrtps sets up its readers) as the
// ROS 2 subscriber, its payloads decoded by Foxglove's ROS 2 reader. Everything on the loopback.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ros2/decoded_messages.h"
#include "ros2/fastdds_reader_process.h"
#include "ros2/test_domain.h"
#include "support/child_process.h"
#include "support/harness.h"
#include "ubx/ubx_encoder.h"

namespace orvex::test {
namespace {

const std::string kCleaningUp =
    "\n \n************************************ \n"
    "Cleaning up and exiting program ... \n"
    "************************************\n";
const std::string kPrefix = "/orvex/solution";

// A reader subscription by ROS name and ROS 2 type, as rmw_fastrtps names them.
ReaderTopic ros2_topic(const std::string& name, const std::string& type,
                       bool transient_local = false) {
    const auto slash = type.rfind('/');
    const std::string package = type.substr(0, type.find('/'));
    return {"rt" + name, package + "::msg::dds_::" + type.substr(slash + 1) + "_", true,
            transient_local, 1000};
}

// The node's command line with the host at 127.0.0.1:port and `delay` seconds between
// connection attempts.
std::unique_ptr<ChildProcess> start_adapter(int port, const std::vector<std::string>& extra = {},
                                            int delay = 1) {
    std::vector<std::string> argv = {ORVEX_ROS2_ADAPTER_PATH,
                                     "zorsolution2ros",
                                     "--port",
                                     std::to_string(port),
                                     "--reconnection_delay",
                                     std::to_string(delay),
                                     "--publisher_queue_size",
                                     "1000"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<ChildProcess>(
        argv, log_path("ros2-adapter"),
        std::vector<std::string>{"ROS_DOMAIN_ID=" + std::to_string(test_domain()),
                                 "ROS_LOCALHOST_ONLY=1", "CYCLONEDDS_URI="});
}

SolutionRecord record_at(double tow, std::uint8_t num_sats) {
    SolutionRecord record = make_distinct_record();
    record.tow = tow;
    record.num_sats = num_sats;
    return record;
}

std::vector<std::string> payloads(const std::vector<ReceivedSample>& samples) {
    std::vector<std::string> out;
    out.reserve(samples.size());
    for (const auto& s : samples) {
        out.push_back(s.payload);
    }
    return out;
}

// Waits for the program to connect anew: the host gives up a silent link after a second, so
// frames are sent right after a fresh connection.
bool fresh_connection(TcpHost& host) {
    const int before = host.connections();
    return wait_for([&] { return host.connections() > before; }, 30s) && host.wait_for_client();
}

// A reader that sees a writer is not yet seen by it, and volatile samples reach it only once
// both sides matched: solutions (of other times of week) go out until the reader has one on
// every topic. Sent every 100 ms, they also keep the link from falling silent.
bool warm_up(TcpHost& host, const FastDdsReader& reader, const std::vector<std::string>& topics) {
    double tow = 500.0;
    return wait_for(
        [&] {
            for (const auto& topic : topics) {
                if (reader.samples(topic).empty()) {
                    host.send(encode_solution_frame(record_at(tow, 1)));
                    tow += 0.1;
                    std::this_thread::sleep_for(100ms);
                    return false;
                }
            }
            return true;
        },
        30s);
}

// The last `count` samples.
std::vector<ReceivedSample> last(const std::vector<ReceivedSample>& samples, std::size_t count) {
    return {samples.end() - static_cast<std::ptrdiff_t>(std::min(count, samples.size())),
            samples.end()};
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Solutions go out on their ROS 2 topics with the values of the frames: /tow carries the time of
// week as time_ref and the receive time in its header, /num_sats the count; the writers are
// there before the first frame.
TEST(Ros2Adapter, PublishesTheSolutionsOnRos2Topics) {
    TcpHost host;
    const std::string tow_topic = "rt" + kPrefix + "/tow";
    const std::string sats_topic = "rt" + kPrefix + "/num_sats";
    FastDdsReader reader(test_domain(),
                         {ros2_topic(kPrefix + "/tow", "sensor_msgs/msg/TimeReference"),
                          ros2_topic(kPrefix + "/num_sats", "std_msgs/msg/UInt8")});
    ASSERT_TRUE(reader.started());
    const double started_at = wall_seconds();
    const auto adapter = start_adapter(host.port());
    ASSERT_TRUE(host.wait_for_client()) << adapter->output();
    ASSERT_TRUE(reader.wait_for_match(tow_topic) && reader.wait_for_match(sats_topic))
        << adapter->output();
    ASSERT_TRUE(fresh_connection(host)) << adapter->output();
    ASSERT_TRUE(warm_up(host, reader, {tow_topic, sats_topic})) << adapter->output();
    const std::size_t warm_up_samples = reader.samples(tow_topic).size();

    const std::vector<double> tows = {1000.25, 1000.5, 1000.75, 1001.0, 1001.25};
    for (std::size_t i = 0; i < tows.size(); ++i) {
        ASSERT_TRUE(host.send(encode_solution_frame(record_at(tows[i], 7 + i))));
    }
    ASSERT_TRUE(reader.wait_for_samples(tow_topic, warm_up_samples + tows.size()) &&
                reader.wait_for_samples(sats_topic, warm_up_samples + tows.size()))
        << adapter->output();
    const double received_by = wall_seconds();

    const auto tow = decode_messages("ros2", "sensor_msgs/msg/TimeReference",
                                     payloads(last(reader.samples(tow_topic), tows.size())));
    const auto sats = decode_messages("ros2", "std_msgs/msg/UInt8",
                                      payloads(last(reader.samples(sats_topic), tows.size())));
    ASSERT_EQ(tow.size(), tows.size());
    ASSERT_EQ(sats.size(), tows.size());
    for (std::size_t i = 0; i < tows.size(); ++i) {
        SCOPED_TRACE(i);
        const double time_ref =
            std::stod(tow[i].at("time_ref.sec")) + std::stod(tow[i].at("time_ref.nsec")) * 1e-9;
        EXPECT_NEAR(time_ref, tows[i], 1e-6);
        EXPECT_EQ(tow[i].at("source"), "orvex tow");
        EXPECT_EQ(tow[i].at("header.frame_id"), "");
        const double stamp = std::stod(tow[i].at("header.stamp.sec")) +
                             std::stod(tow[i].at("header.stamp.nsec")) * 1e-9;
        EXPECT_GE(stamp, started_at - 1.0);
        EXPECT_LE(stamp, received_by + 1.0);
        EXPECT_EQ(std::stod(sats[i].at("data")), 7.0 + static_cast<double>(i));
    }
    adapter->signal(SIGINT);
    EXPECT_EQ(adapter->wait(), 0);
}

// The host drops the connection, then falls silent on the next one: the program reconnects each
// time and the reader keeps receiving, every solution once.
TEST(Ros2Adapter, ReconnectsAfterADropAndASilenceAndTheReaderKeepsReceiving) {
    TcpHost host;
    const std::string tow_topic = "rt" + kPrefix + "/tow";
    FastDdsReader reader(test_domain(),
                         {ros2_topic(kPrefix + "/tow", "sensor_msgs/msg/TimeReference")});
    ASSERT_TRUE(reader.started());
    const auto adapter = start_adapter(host.port());
    ASSERT_TRUE(host.wait_for_client()) << adapter->output();
    ASSERT_TRUE(reader.wait_for_match(tow_topic));
    ASSERT_TRUE(fresh_connection(host)) << adapter->output();
    ASSERT_TRUE(warm_up(host, reader, {tow_topic})) << adapter->output();

    double tow = 2000.0;
    std::size_t sent = reader.samples(tow_topic).size();
    const auto send_three = [&] {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(host.send(encode_solution_frame(record_at(tow, 9))));
            tow += 0.5;
            ++sent;
        }
        ASSERT_TRUE(reader.wait_for_samples(tow_topic, sent)) << adapter->output();
    };
    send_three();
    host.close_client();  // the host drops the connection
    ASSERT_TRUE(fresh_connection(host)) << adapter->output();
    send_three();
    // The host falls silent, the connection open: the program gives it up and connects anew.
    ASSERT_TRUE(fresh_connection(host)) << adapter->output();
    send_three();

    EXPECT_EQ(reader.samples(tow_topic).size(), sent);
    EXPECT_GE(count_occurrences(adapter->output(), "Could not read from socket."), 2);
    EXPECT_GE(count_occurrences(adapter->output(), "Client reconnect in 1 sec..."), 2);
    adapter->signal(SIGTERM);
    EXPECT_EQ(adapter->wait(), 0);
}

// SIGINT and SIGTERM end the program with status 0 and the cleaning-up lines, whatever it is
// doing: starting up, connected and receiving, or waiting to reconnect.
TEST(Ros2Adapter, StopSignalsEndItCleanlyInEveryState) {
    enum class State { kStarting, kReceiving, kWaitingToReconnect };
    struct Case {
        const char* name;
        State state;
    };
    for (const int signal_number : {SIGINT, SIGTERM}) {
        for (const Case& c :
             {Case{"starting", State::kStarting}, Case{"receiving", State::kReceiving},
              Case{"waiting to reconnect", State::kWaitingToReconnect}}) {
            SCOPED_TRACE(std::string(c.name) + (signal_number == SIGINT ? " SIGINT" : " SIGTERM"));
            TcpHost host;
            const auto adapter = start_adapter(
                c.state == State::kWaitingToReconnect ? free_port() : host.port(), {}, 60);
            switch (c.state) {
                case State::kStarting:
                    ASSERT_TRUE(adapter->wait_for_output("Orvex ROS-Ethernet Adapter"));
                    break;
                case State::kReceiving:
                    ASSERT_TRUE(host.wait_for_client());
                    ASSERT_TRUE(adapter->wait_for_output("Decoding Orvex"));
                    ASSERT_TRUE(host.send(encode_solution_frame(record_at(3000.0, 5))));
                    break;
                case State::kWaitingToReconnect:
                    ASSERT_TRUE(adapter->wait_for_output("Client reconnect in 60 sec..."));
                    break;
            }
            adapter->signal(signal_number);
            EXPECT_EQ(adapter->wait(), 0) << adapter->output();
            const std::string output = adapter->output();
            ASSERT_GE(output.size(), kCleaningUp.size());
            EXPECT_EQ(output.substr(output.size() - kCleaningUp.size()), kCleaningUp);
        }
    }
}

// Runs without ROS 1: no ROS 1 runtime library is linked in.
TEST(Ros2Adapter, LinksNoRos1Runtime) {
    const ProgramRun run = run_program("/usr/bin/ldd", {"ldd", ORVEX_ROS2_ADAPTER_PATH});
    ASSERT_TRUE(run.exited && run.exit_status == 0) << run.err;
    EXPECT_NE(run.out.find("libddsc"), std::string::npos) << run.out;
    for (const char* library : {"libroscpp.", "libxmlrpcpp", "librosconsole"}) {
        EXPECT_EQ(run.out.find(library), std::string::npos) << library << " in\n" << run.out;
    }
}

// With --publish_diagnostics the program reports the link on /diagnostics as the ROS 1 node
// does, under its own name: an error while no host listens, OK once a host sends solutions, the
// host as hardware id, stamped with the wall clock. The writer's QoS is ROS 2's
// diagnostic_updater's: a reliable volatile reader gets the messages, a transient-local one is
// refused for its durability.
TEST(Ros2Adapter, PublishesDiagnosticsBeforeAndAfterTheHostIsUp) {
    const std::string type = "diagnostic_msgs/msg/DiagnosticArray";
    const std::string topic = "rt/diagnostics";
    FastDdsReader reader(test_domain(), {ros2_topic("/diagnostics", type)});
    FastDdsReader latched_reader(test_domain(), {ros2_topic("/diagnostics", type, true)});
    ASSERT_TRUE(reader.started() && latched_reader.started());
    const int port = free_port();
    const std::string host_id = "127.0.0.1:" + std::to_string(port);
    const double started_at = wall_seconds();
    const auto adapter = start_adapter(port, {"--publish_diagnostics"});

    // The latest message whose one status has that level and message, decoded afresh whenever
    // new samples came.
    std::size_t decoded = 0;
    std::vector<DecodedMessage> messages;
    const auto wait_for_status = [&](double level, const std::string& message) {
        std::optional<DecodedMessage> found;
        wait_for(
            [&] {
                const auto samples = reader.samples(topic);
                if (samples.size() > decoded) {
                    messages = decode_messages("ros2", type, payloads(samples));
                    decoded = samples.size();
                }
                for (auto it = messages.rbegin(); it != messages.rend() && !found; ++it) {
                    if (it->count("status[0].level") > 0 &&
                        std::stod(it->at("status[0].level")) == level &&
                        it->at("status[0].message") == message) {
                        found = *it;
                    }
                }
                return found.has_value();
            },
            30s);
        return found;
    };
    const auto value_of = [](const DecodedMessage& m, const std::string& key) {
        const std::size_t count = std::stoul(m.at("status[0].values.length"));
        for (std::size_t i = 0; i < count; ++i) {
            const std::string at = "status[0].values[" + std::to_string(i) + "]";
            if (m.at(at + ".key") == key) {
                return m.at(at + ".value");
            }
        }
        return "<missing " + key + ">";
    };
    const auto check_common = [&](const DecodedMessage& m) {
        EXPECT_EQ(m.at("status.length"), "1");
        EXPECT_EQ(m.at("status[0].name"), "orvex_ros2_adapter: fusion host");
        EXPECT_EQ(m.at("status[0].hardware_id"), host_id);
        EXPECT_EQ(m.at("header.frame_id"), "");
        const double stamp =
            std::stod(m.at("header.stamp.sec")) + std::stod(m.at("header.stamp.nsec")) * 1e-9;
        EXPECT_GE(stamp, started_at - 1.0);
        EXPECT_LE(stamp, wall_seconds() + 1.0);
        EXPECT_EQ(value_of(m, "host"), host_id);
    };

    const auto not_connected = wait_for_status(2, "not connected to the fusion host");
    ASSERT_TRUE(not_connected) << adapter->output();
    // Fast DDS's DURABILITY_QOS_POLICY_ID.
    EXPECT_TRUE(latched_reader.wait_for_line("incompatible " + topic + " 2"));
    EXPECT_TRUE(latched_reader.samples(topic).empty());
    check_common(*not_connected);
    EXPECT_EQ(value_of(*not_connected, "connection"), "not connected");
    EXPECT_EQ(value_of(*not_connected, "seconds since last solution"), "never");

    ChildProcess host({ORVEX_SIM_HOST_PATH, "--port", std::to_string(port), "--rate", "10"},
                      log_path("ros2-sim-host"));
    const auto receiving = wait_for_status(0, "receiving solutions");
    ASSERT_TRUE(receiving) << adapter->output() << host.output();
    check_common(*receiving);
    EXPECT_EQ(value_of(*receiving, "connection"), "connected");
    EXPECT_EQ(value_of(*receiving, "satellites"), "12");  // the simulated host's defaults
    EXPECT_EQ(value_of(*receiving, "IMU calibrated"), "true");
    EXPECT_EQ(value_of(*receiving, "expected rate (Hz)"), "5 to 250");
    EXPECT_GE(std::stod(value_of(*receiving, "solution rate (Hz)")), 5.0);
    EXPECT_GT(std::stoi(value_of(*receiving, "frames received")), 0);

    host.signal(SIGTERM);
    EXPECT_EQ(host.wait(), 0) << host.output();
    adapter->signal(SIGINT);
    EXPECT_EQ(adapter->wait(), 0) << adapter->output();
}

// The reference station is latched: while no reader exists it is still written, so that a
// transient-local reader that joins after the solution gets it. /tow, read from the start,
// shows that the solution has gone through.
TEST(Ros2Adapter, LatchedStationReachesAReaderThatJoinsAfterTheSolution) {
    TcpHost host;
    const std::string tow_topic = "rt" + kPrefix + "/tow";
    const std::string station_topic = "rt" + kPrefix + "/pos_reference_station";
    FastDdsReader early(test_domain(),
                        {ros2_topic(kPrefix + "/tow", "sensor_msgs/msg/TimeReference")});
    ASSERT_TRUE(early.started());
    const auto adapter = start_adapter(host.port(), {"--publish_ref_station"});
    ASSERT_TRUE(host.wait_for_client()) << adapter->output();
    ASSERT_TRUE(early.wait_for_match(tow_topic)) << adapter->output();
    ASSERT_TRUE(fresh_connection(host)) << adapter->output();
    ASSERT_TRUE(warm_up(host, early, {tow_topic})) << adapter->output();
    const SolutionExtension station = make_sample_extension();
    const std::size_t before = early.samples(tow_topic).size();
    ASSERT_TRUE(host.send(encode_solution_frame(record_at(2000.5, 3), &station)));
    ASSERT_TRUE(early.wait_for_samples(tow_topic, before + 1)) << adapter->output();

    FastDdsReader late(test_domain(), {ros2_topic(kPrefix + "/pos_reference_station",
                                                  "geometry_msgs/msg/PointStamped", true)});
    ASSERT_TRUE(late.started());
    ASSERT_TRUE(late.wait_for_samples(station_topic, 1)) << adapter->output();
    const auto received = decode_messages("ros2", "geometry_msgs/msg/PointStamped",
                                          payloads(late.samples(station_topic)));
    ASSERT_EQ(received.size(), 1U);
    EXPECT_EQ(std::stod(received[0].at("point.x")), 48.1);
    EXPECT_EQ(std::stod(received[0].at("point.y")), 11.2);
    EXPECT_EQ(std::stod(received[0].at("point.z")), 530.25);
    adapter->signal(SIGINT);
    EXPECT_EQ(adapter->wait(), 0) << adapter->output();
}

}  // namespace
}  // namespace orvex::test
