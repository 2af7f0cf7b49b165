// The DDS transport of the ROS 2 end, checked from outside: hand-made ROS 2 CDR payloads
// published through it and received by Fast DDS (orvex_fastdds_reader, set up as rmw_fastrtps
// sets up its readers), everything on the loopback.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dds/dds.h"
#include "ros2/dds_participant.h"
#include "ros2/dds_writer.h"
#include "ros2/discovery_info.h"
#include "ros2/fastdds_reader_process.h"
#include "ros2/message_types.h"
#include "ros2/test_domain.h"
#include "support/harness.h"

namespace {

using namespace std::chrono_literals;
using orvex::Ros2Durability;
using orvex::Ros2History;
using orvex::Ros2Qos;
using orvex::Ros2Reliability;
using orvex::dds::DdsEnvironment;
using orvex::dds::DdsError;
using orvex::dds::DdsParticipant;
using orvex::dds::DdsParticipantOptions;
using orvex::dds::DdsWriter;
using orvex::dds::NodeAnnouncement;
using orvex::dds::RosDistribution;
using orvex::test::FastDdsReader;
using orvex::test::ReaderTopic;
using orvex::test::test_domain;
using orvex::test::wait_for;
using Bytes = std::vector<std::uint8_t>;

// A topic with a queue: reliable, volatile, keep-last `depth` (rclcpp::QoS(depth)).
Ros2Qos queue_qos(std::uint32_t depth) {
    return {Ros2Reliability::kReliable, Ros2Durability::kVolatile, Ros2History::kKeepLast, depth};
}
// A latched topic: transient-local, so late subscribers get the last `depth` samples (0: all).
Ros2Qos latched_qos(std::uint32_t depth = 1) {
    return {Ros2Reliability::kReliable, Ros2Durability::kTransientLocal,
            depth == 0 ? Ros2History::kKeepAll : Ros2History::kKeepLast, depth};
}

// Cyclone on the loopback only: interface lo, no multicast, discovery by unicast to 127.0.0.1.
constexpr const char* kLoopbackConfiguration =
    "<CycloneDDS><Domain><General><Interfaces><NetworkInterface name=\"lo\"/></Interfaces>"
    "<AllowMulticast>false</AllowMulticast></General><Discovery>"
    "<ParticipantIndex>auto</ParticipantIndex>"
    "<MaxAutoParticipantIndex>32</MaxAutoParticipantIndex>"
    "<Peers><Peer address=\"127.0.0.1\"/></Peers></Discovery></Domain></CycloneDDS>";

// Hand-made ROS 2 CDR: XCDR1 little-endian plain, each value aligned to its size from the end
// of the 4-byte encapsulation header.
class Cdr {
public:
    Cdr& u8(std::uint8_t v) { return put(&v, 1); }
    Cdr& u16(std::uint16_t v) { return put(&v, 2); }
    Cdr& i32(std::int32_t v) { return put(&v, 4); }
    Cdr& u32(std::uint32_t v) { return put(&v, 4); }
    Cdr& f64(double v) { return put(&v, 8); }
    Cdr& str(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size() + 1));
        bytes_.insert(bytes_.end(), s.begin(), s.end());
        bytes_.push_back(0);
        return *this;
    }
    Cdr& raw(const Bytes& b) {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    Bytes bytes() const { return bytes_; }

private:
    Cdr& put(const void* value, std::size_t size) {
        while ((bytes_.size() - 4) % size != 0) {
            bytes_.push_back(0);
        }
        const auto* p = static_cast<const std::uint8_t*>(value);  // the host is little-endian
        bytes_.insert(bytes_.end(), p, p + size);
        return *this;
    }

    Bytes bytes_{0x00, 0x01, 0x00, 0x00};
};

Bytes uint8_message(std::uint8_t value) { return Cdr().u8(value).bytes(); }
Bytes uint16_message(std::uint16_t value) { return Cdr().u16(value).bytes(); }
Bytes point_stamped_message(std::int32_t sec, std::uint32_t nanosec, const std::string& frame,
                            double x, double y, double z) {
    return Cdr().i32(sec).u32(nanosec).str(frame).f64(x).f64(y).f64(z).bytes();
}

std::string hex(const std::uint8_t* data, std::size_t size) {
    std::string out;
    char digits[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        out += digits;
    }
    return out;
}
std::string hex(const Bytes& b) { return hex(b.data(), b.size()); }
std::string hex(const std::array<std::uint8_t, 16>& guid) { return hex(guid.data(), guid.size()); }

// A payload as a reader receives it: RTPS carries it in 4-byte units, rmw_cyclonedds pads it
// with zeros (serdata_rmw::resize), and so does this transport.
std::string on_the_wire(Bytes payload) {
    payload.resize((payload.size() + 3) / 4 * 4, 0);
    return hex(payload);
}

// Every announced locator is a unicast one on 127.0.0.1.
bool on_the_loopback(const std::vector<std::string>& locators) {
    return !locators.empty() && std::all_of(locators.begin(), locators.end(), [](const auto& l) {
        return l.rfind("127.0.0.1:", 0) == 0;
    });
}

std::vector<std::string> payloads(const std::vector<orvex::test::ReceivedSample>& samples) {
    std::vector<std::string> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(),
                   [](const auto& s) { return s.payload; });
    return out;
}

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedEnv() { set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

// The environment of every transport test: Cyclone on the loopback, this process's domain.
class DdsTransportTest : public ::testing::Test {
protected:
    DdsTransportTest()
        : uri_("CYCLONEDDS_URI", kLoopbackConfiguration),
          domain_id_("ROS_DOMAIN_ID", std::to_string(test_domain())),
          localhost_("ROS_LOCALHOST_ONLY", std::nullopt),
          range_("ROS_AUTOMATIC_DISCOVERY_RANGE", std::nullopt) {}

    static DdsParticipantOptions options() {
        DdsParticipantOptions o;
        o.environment = orvex::dds::read_dds_environment();
        return o;
    }

    // A ROS topic name of this test's own.
    static std::string topic(const std::string& name) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        return "/orvex_test/" + std::string(info->name()) + "/" + name;
    }

    static ReaderTopic reader_topic(const DdsWriter& writer, bool transient_local = false,
                                    int depth = 100) {
        return {writer.topic_name(), writer.type_name(), true, transient_local, depth};
    }

private:
    ScopedEnv uri_;
    ScopedEnv domain_id_;
    ScopedEnv localhost_;
    ScopedEnv range_;
};

TEST(DdsNames, TopicAndTypeNamesFollowRos2Conventions) {
    EXPECT_EQ(orvex::dds::dds_topic_name("/orvex/solution/pos"), "rt/orvex/solution/pos");
    EXPECT_EQ(orvex::dds::dds_topic_name("/tf"), "rt/tf");
    for (const char* bad : {"", "/", "tf", "orvex/solution/pos"}) {
        EXPECT_THROW(orvex::dds::dds_topic_name(bad), DdsError) << bad;
    }
    EXPECT_EQ(orvex::dds::dds_type_name("geometry_msgs/msg/PointStamped"),
              "geometry_msgs::msg::dds_::PointStamped_");
    EXPECT_EQ(orvex::dds::dds_type_name("tf2_msgs/msg/TFMessage"),
              "tf2_msgs::msg::dds_::TFMessage_");
    for (const char* bad : {"", "std_msgs/UInt8", "std_msgs/msg/", "/msg/UInt8", "a/b/msg/C",
                            "std_msgs/msg/UInt8/x"}) {
        EXPECT_THROW(orvex::dds::dds_type_name(bad), DdsError) << bad;
    }
}

// The IDL files name their structs as the DDS type names of their ROS types.
TEST(DdsNames, LayoutsCarryTheDdsTypeNames) {
    std::size_t count = 0;
    for (const auto* t = orvex::dds::message_types_begin(); t != orvex::dds::message_types_end();
         ++t, ++count) {
        EXPECT_STREQ(t->layout->m_typename, orvex::dds::dds_type_name(t->ros_name).c_str());
    }
    EXPECT_EQ(count, 31U);
}

TEST(DdsEnvironmentTest, ReadsTheDomainAsRclDoes) {
    const std::pair<std::optional<std::string>, std::uint32_t> cases[] = {
        {std::nullopt, 0}, {"", 0}, {"42", 42}, {"232", 232}, {"0x10", 16}, {"010", 8}};
    for (const auto& [value, expected] : cases) {
        const ScopedEnv domain("ROS_DOMAIN_ID", value);
        EXPECT_EQ(orvex::dds::read_dds_environment().domain_id, expected)
            << value.value_or("(unset)");
    }
    for (const char* bad : {"x", "-1", "4294967295", "12abc"}) {
        const ScopedEnv domain("ROS_DOMAIN_ID", std::string(bad));
        EXPECT_THROW(orvex::dds::read_dds_environment(), DdsError) << bad;
    }
}

// Each discovery setting read as rcl of the distribution reads it (Humble: rcl's humble branch,
// localhost.c; Jazzy: rcl 9.2.0, init.c, localhost.c and discovery_options.c) and turned into
// the Cyclone configuration that rmw_cyclonedds_cpp of that distribution writes (rmw_node.cpp,
// check_create_domain, humble and jazzy branches), rcl's and rmw's warnings included. The
// expected texts are copied from those sources.
TEST(DdsEnvironmentTest, DiscoverySettingsAsRclAndRmwCycloneddsOfEachDistribution) {
    using orvex::dds::DiscoveryRange;
    const std::string kHumbleLoopback =
        "<CycloneDDS><Domain><General><Interfaces><NetworkInterface address=\"127.0.0.1\"/>"
        "</Interfaces></General></Domain></CycloneDDS>,";
    const std::string kAuto =
        "<Discovery><ParticipantIndex>auto</ParticipantIndex>"
        "<MaxAutoParticipantIndex>32</MaxAutoParticipantIndex>";
    const std::string kNoMulticast = "<General><AllowMulticast>false</AllowMulticast></General>";
    const std::string kJazzyLocalhost = "<CycloneDDS><Domain>" + kNoMulticast + kAuto +
                                        "<Peers><Peer address=\"localhost\"/></Peers>"
                                        "</Discovery></Domain></CycloneDDS>,";
    const std::string kDeprecated =
        "ROS_LOCALHOST_ONLY is deprecated but still honored if it is enabled. Use "
        "ROS_AUTOMATIC_DISCOVERY_RANGE and ROS_STATIC_PEERS instead.";
    const std::string kEnabled =
        "'localhost_only' is enabled, 'automatic_discovery_range' and 'static_peers' will be "
        "ignored.";
    const std::string kDisabled =
        "'localhost_only' is disabled, 'automatic_discovery_range' and 'static_peers' will be "
        "used.";
    const std::string kLongPeer(256, 'p');
    struct Case {
        RosDistribution rules;
        std::optional<std::string> localhost_only;
        std::optional<std::string> range;
        std::optional<std::string> static_peers;
        DiscoveryRange expected_range;
        std::vector<std::string> expected_peers;
        std::string expected_configuration;  // "@" stands for this process's id
        std::vector<std::string> expected_warnings;
    };
    const Case cases[] = {
        // Humble reads ROS_LOCALHOST_ONLY=1 exactly, nothing else.
        {RosDistribution::kHumble,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         DiscoveryRange::kSystemDefault,
         {},
         "",
         {}},
        {RosDistribution::kHumble,
         "1",
         std::nullopt,
         std::nullopt,
         DiscoveryRange::kLocalhost,
         {},
         kHumbleLoopback,
         {}},
        {RosDistribution::kHumble,
         "10",
         "LOCALHOST",
         "10.0.0.2",
         DiscoveryRange::kSystemDefault,
         {},
         "",
         {}},
        {RosDistribution::kHumble,
         "0",
         "OFF",
         std::nullopt,
         DiscoveryRange::kSystemDefault,
         {},
         "",
         {}},
        // Jazzy: the range, SUBNET by default; an invalid value is LOCALHOST with a warning.
        {RosDistribution::kJazzy,
         std::nullopt,
         std::nullopt,
         std::nullopt,
         DiscoveryRange::kSubnet,
         {},
         "<CycloneDDS><Domain>" + kAuto + "</Discovery></Domain></CycloneDDS>,",
         {}},
        {RosDistribution::kJazzy,
         "",
         "SUBNET",
         "",
         DiscoveryRange::kSubnet,
         {},
         "<CycloneDDS><Domain>" + kAuto + "</Discovery></Domain></CycloneDDS>,",
         {}},
        {RosDistribution::kJazzy,
         std::nullopt,
         "LOCALHOST",
         std::nullopt,
         DiscoveryRange::kLocalhost,
         {},
         kJazzyLocalhost,
         {}},
        {RosDistribution::kJazzy,
         std::nullopt,
         "SYSTEM_DEFAULT",
         std::nullopt,
         DiscoveryRange::kSystemDefault,
         {},
         "",
         {}},
        {RosDistribution::kJazzy,
         std::nullopt,
         "OFF",
         std::nullopt,
         DiscoveryRange::kOff,
         {},
         "<CycloneDDS><Domain>" + kNoMulticast +
             "<Discovery><ParticipantIndex>none</ParticipantIndex><Tag>ros_discovery_off_@</Tag>"
             "</Discovery></Domain></CycloneDDS>,",
         {}},
        {RosDistribution::kJazzy,
         std::nullopt,
         "bogus",
         std::nullopt,
         DiscoveryRange::kLocalhost,
         {},
         kJazzyLocalhost,
         {"Invalid value 'bogus' specified for 'ROS_AUTOMATIC_DISCOVERY_RANGE', assuming "
          "localhost only"}},
        {RosDistribution::kJazzy,
         std::nullopt,
         "localhost",
         std::nullopt,
         DiscoveryRange::kLocalhost,
         {},
         kJazzyLocalhost,
         {"Invalid value 'localhost' specified for 'ROS_AUTOMATIC_DISCOVERY_RANGE', assuming "
          "localhost only"}},
        // Static peers: split at ';' without empty items, added to SUBNET and LOCALHOST, not
        // read with OFF, ignored with a warning by SYSTEM_DEFAULT; an address in XML is escaped.
        {RosDistribution::kJazzy,
         std::nullopt,
         std::nullopt,
         ";10.0.0.2;;host-b;",
         DiscoveryRange::kSubnet,
         {"10.0.0.2", "host-b"},
         "<CycloneDDS><Domain>" + kAuto +
             "<Peers><Peer address=\"10.0.0.2\"/><Peer address=\"host-b\"/></Peers>"
             "</Discovery></Domain></CycloneDDS>,",
         {}},
        {RosDistribution::kJazzy,
         std::nullopt,
         "LOCALHOST",
         "a\"b<c",
         DiscoveryRange::kLocalhost,
         {"a\"b<c"},
         "<CycloneDDS><Domain>" + kNoMulticast + kAuto +
             "<Peers><Peer address=\"localhost\"/><Peer address=\"a&quot;b&lt;c\"/></Peers>"
             "</Discovery></Domain></CycloneDDS>,",
         {}},
        {RosDistribution::kJazzy,
         std::nullopt,
         "OFF",
         "10.0.0.2",
         DiscoveryRange::kOff,
         {},
         "<CycloneDDS><Domain>" + kNoMulticast +
             "<Discovery><ParticipantIndex>none</ParticipantIndex><Tag>ros_discovery_off_@</Tag>"
             "</Discovery></Domain></CycloneDDS>,",
         {}},
        {RosDistribution::kJazzy,
         std::nullopt,
         "SYSTEM_DEFAULT",
         "10.0.0.2;10.0.0.3",
         DiscoveryRange::kSystemDefault,
         {},
         "",
         {"check_create_domain: 2 static peers were specified, but discovery is set to use the "
          "RMW implementation default, so these static peers will be ignored."}},
        {RosDistribution::kJazzy,
         std::nullopt,
         std::nullopt,
         kLongPeer + ";10.0.0.2",
         DiscoveryRange::kSubnet,
         {"10.0.0.2"},
         "<CycloneDDS><Domain>" + kAuto +
             "<Peers><Peer address=\"10.0.0.2\"/></Peers></Discovery></Domain></CycloneDDS>,",
         {"Static peer " + kLongPeer +
          " specified to 'ROS_STATIC_PEERS' is too long (maximum of 255); skipping"}},
        // Jazzy still honours ROS_LOCALHOST_ONLY: any value starting with 1 wins over the rest.
        {RosDistribution::kJazzy,
         "1",
         "OFF",
         "10.0.0.2",
         DiscoveryRange::kLocalhost,
         {},
         kJazzyLocalhost,
         {kDeprecated, kEnabled}},
        {RosDistribution::kJazzy,
         "0",
         "OFF",
         std::nullopt,
         DiscoveryRange::kOff,
         {},
         "<CycloneDDS><Domain>" + kNoMulticast +
             "<Discovery><ParticipantIndex>none</ParticipantIndex><Tag>ros_discovery_off_@</Tag>"
             "</Discovery></Domain></CycloneDDS>,",
         {kDeprecated, kDisabled}},
    };
    const ScopedEnv uri("CYCLONEDDS_URI", std::nullopt);
    constexpr long kProcessId = 4242;
    for (const auto& c : cases) {
        const ScopedEnv localhost("ROS_LOCALHOST_ONLY", c.localhost_only);
        const ScopedEnv range("ROS_AUTOMATIC_DISCOVERY_RANGE", c.range);
        const ScopedEnv peers("ROS_STATIC_PEERS", c.static_peers);
        SCOPED_TRACE(std::string(c.rules == RosDistribution::kJazzy ? "jazzy" : "humble") +
                     " ROS_LOCALHOST_ONLY=" + c.localhost_only.value_or("(unset)") +
                     " ROS_AUTOMATIC_DISCOVERY_RANGE=" + c.range.value_or("(unset)") +
                     " ROS_STATIC_PEERS=" + c.static_peers.value_or("(unset)").substr(0, 40));
        const DdsEnvironment environment = orvex::dds::read_dds_environment(c.rules);
        EXPECT_EQ(environment.range, c.expected_range);
        EXPECT_EQ(environment.static_peers, c.expected_peers);
        EXPECT_EQ(environment.warnings, c.expected_warnings);
        std::string expected = c.expected_configuration;
        if (const auto at = expected.find('@'); at != std::string::npos) {
            expected.replace(at, 1, std::to_string(kProcessId));
        }
        EXPECT_EQ(orvex::dds::cyclone_configuration(environment, kProcessId), expected);
    }
    // CYCLONEDDS_URI follows what rmw_cyclonedds writes, as it appends it.
    const ScopedEnv localhost("ROS_LOCALHOST_ONLY", std::string("1"));
    const ScopedEnv user_uri("CYCLONEDDS_URI", std::string("file:///etc/cyclone.xml"));
    EXPECT_EQ(orvex::dds::cyclone_configuration(orvex::dds::read_dds_environment(), 1),
              kHumbleLoopback + "file:///etc/cyclone.xml");
}

// A domain that cannot be joined is reported with Cyclone's own explanation.
TEST(DdsParticipantTest, DomainThatCannotBeJoinedIsReportedWithCycloneText) {
    struct Case {
        std::uint32_t domain;
        std::string configuration;
        std::vector<std::string> expected_texts;
    };
    const Case cases[] = {
        {test_domain(),
         "<CycloneDDS><Domain><General><Interfaces><NetworkInterface name=\"orvex_no_if0\"/>"
         "</Interfaces></General></Domain></CycloneDDS>",
         {"cannot join DDS domain " + std::to_string(test_domain()), "orvex_no_if0"}},
        {test_domain(),
         "<CycloneDDS><Domain><Genral/></Domain></CycloneDDS>",
         {"cannot join DDS domain", "Genral"}},
        {300, kLoopbackConfiguration, {"cannot join DDS domain 300", "out of range"}},
    };
    for (const auto& c : cases) {
        DdsParticipantOptions options;
        options.environment.domain_id = c.domain;
        options.environment.cyclonedds_uri = c.configuration;
        try {
            DdsParticipant participant(options);
            ADD_FAILURE() << "joined domain " << c.domain << " with " << c.configuration;
        } catch (const DdsError& e) {
            for (const auto& text : c.expected_texts) {
                EXPECT_NE(std::string(e.what()).find(text), std::string::npos)
                    << e.what() << " lacks " << text;
            }
        }
    }
}

TEST_F(DdsTransportTest, PayloadsArriveByteExactWithTheirWriterAndTime) {
    DdsParticipant participant(options());
    DdsWriter status(participant, topic("status"), "std_msgs/msg/UInt8", queue_qos(10));
    DdsWriter pos(participant, topic("pos"), "geometry_msgs/msg/PointStamped", queue_qos(10));
    FastDdsReader reader(test_domain(), {reader_topic(status), reader_topic(pos)});
    ASSERT_TRUE(reader.started());
    ASSERT_TRUE(reader.wait_for_match(status.topic_name()) &&
                reader.wait_for_match(pos.topic_name()));
    // A volatile writer only sends to readers it knows itself.
    ASSERT_TRUE(
        wait_for([&] { return status.matched_readers() == 1 && pos.matched_readers() == 1; }));

    const std::vector<Bytes> status_messages = {uint8_message(0), uint8_message(7),
                                                uint8_message(255)};
    const std::vector<Bytes> pos_messages = {
        point_stamped_message(1700000000, 123456789, "map", 1.5, -2.25, 1e9),
        point_stamped_message(-1, 999999999, "", 0.0, -0.0, 6.02214076e23),
        point_stamped_message(0, 0, "a_longer_frame_name_x", 47.3977, 8.5456, 408.25),
    };
    const std::int64_t before = now_ns();
    for (std::size_t i = 0; i < 3; ++i) {
        status.write(status_messages[i].data(), status_messages[i].size());
        pos.write(pos_messages[i].data(), pos_messages[i].size());
    }
    const std::int64_t after = now_ns();
    ASSERT_TRUE(reader.wait_for_samples(status.topic_name(), 3));
    ASSERT_TRUE(reader.wait_for_samples(pos.topic_name(), 3));

    for (const auto* w : {&status, &pos}) {
        const auto& sent = w == &status ? status_messages : pos_messages;
        const auto samples = reader.samples(w->topic_name());
        ASSERT_EQ(samples.size(), sent.size()) << w->topic_name();
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(samples[i].payload, on_the_wire(sent[i])) << w->topic_name() << " #" << i;
            EXPECT_EQ(samples[i].writer_guid, hex(w->guid()));
            EXPECT_GE(samples[i].source_time_ns, before);
            EXPECT_LE(samples[i].source_time_ns, after);
        }
    }
    EXPECT_TRUE(reader.stop());
}

// A latched topic serves volatile and transient-local readers alike, and a transient-local
// reader that comes late still gets the last sample, and only that one.
TEST_F(DdsTransportTest, LatchedTopicServesEarlyAndLateReaders) {
    DdsParticipant participant(options());
    DdsWriter latched(participant, topic("fix_status"), "std_msgs/msg/UInt16", latched_qos());
    FastDdsReader early_volatile(test_domain(), {reader_topic(latched, false)});
    FastDdsReader early_latched(test_domain(), {reader_topic(latched, true)});
    ASSERT_TRUE(early_volatile.started() && early_latched.started());
    ASSERT_TRUE(wait_for([&] { return latched.matched_readers() == 2; }));

    const std::vector<Bytes> messages = {uint16_message(1), uint16_message(0x1234),
                                         uint16_message(0xfffe), uint16_message(9)};
    // One at a time: with a history of one, a sample not yet acknowledged gives way to the next.
    for (std::size_t i = 0; i < 3; ++i) {
        latched.write(messages[i].data(), messages[i].size());
        ASSERT_TRUE(early_volatile.wait_for_samples(latched.topic_name(), i + 1));
        ASSERT_TRUE(early_latched.wait_for_samples(latched.topic_name(), i + 1));
    }
    FastDdsReader late(test_domain(), {reader_topic(latched, true)});
    ASSERT_TRUE(late.started());
    ASSERT_TRUE(late.wait_for_samples(latched.topic_name(), 1));
    ASSERT_TRUE(wait_for([&] { return latched.matched_readers() == 3; }));
    latched.write(messages[3].data(), messages[3].size());

    std::vector<std::string> all(messages.size());
    std::transform(messages.begin(), messages.end(), all.begin(), on_the_wire);
    for (const auto* reader : {&early_volatile, &early_latched}) {
        ASSERT_TRUE(reader->wait_for_samples(latched.topic_name(), 4));
        EXPECT_EQ(payloads(reader->samples(latched.topic_name())), all);
    }
    ASSERT_TRUE(late.wait_for_samples(latched.topic_name(), 2));
    EXPECT_EQ(payloads(late.samples(latched.topic_name())),
              (std::vector<std::string>{all[2], all[3]}));
}

// A late transient-local reader gets exactly the last `depth` samples the writer keeps, or all
// of them when the depth is 0 (keep all).
TEST_F(DdsTransportTest, KeepLastDepthBoundsWhatLateReadersGet) {
    struct Case {
        const char* name;
        std::uint32_t depth;
        std::uint8_t first_kept;
    };
    DdsParticipant participant(options());
    for (const auto& c : {Case{"keep_last_3", 3, 3}, Case{"keep_all", 0, 1}}) {
        SCOPED_TRACE(c.name);
        DdsWriter writer(participant, topic(c.name), "std_msgs/msg/UInt8", latched_qos(c.depth));
        for (std::uint8_t i = 1; i <= 5; ++i) {
            const Bytes m = uint8_message(i);
            writer.write(m.data(), m.size());
        }
        FastDdsReader late(test_domain(), {reader_topic(writer, true, 10)});
        ASSERT_TRUE(late.started());
        const std::size_t kept = 6U - c.first_kept;
        ASSERT_TRUE(late.wait_for_samples(writer.topic_name(), kept));
        ASSERT_TRUE(wait_for([&] { return writer.matched_readers() == 1; }));
        // A live sample after the history: reliable delivery keeps the writer's order, so
        // anything older than what was kept would have come before it.
        const Bytes marker = uint8_message(6);
        writer.write(marker.data(), marker.size());
        ASSERT_TRUE(late.wait_for_samples(writer.topic_name(), kept + 1));
        std::vector<std::string> expected;
        for (std::uint8_t i = c.first_kept; i <= 6; ++i) {
            expected.push_back(on_the_wire(uint8_message(i)));
        }
        EXPECT_EQ(payloads(late.samples(writer.topic_name())), expected);
    }
}

// Which Fast DDS readers the writers' QoS match (reliable, volatile unless latched), and what
// the writers announce: the DDS type name, no data representation (Cyclone announces only QoS
// that differ from the defaults, and an absent representation means XCDR1 to every reader), no
// XTypes type information or type object.
TEST_F(DdsTransportTest, WritersMatchAndAnnounceAsRos2Expects) {
    constexpr int kDurabilityPolicy = 2;  // Fast DDS DURABILITY_QOS_POLICY_ID
    struct Case {
        const char* name;
        Ros2Qos qos;
        bool reader_reliable;
        bool reader_transient_local;
        int incompatible_policy;  // 0: the reader matches
    };
    const Case cases[] = {
        {"queue_reliable", queue_qos(10), true, false, 0},
        {"queue_best_effort", queue_qos(10), false, false, 0},
        {"queue_transient_local", queue_qos(10), true, true, kDurabilityPolicy},
        {"tf_volatile", queue_qos(100), true, false, 0},
        {"tf_transient_local", queue_qos(100), true, true, kDurabilityPolicy},
        {"latched_transient_local", latched_qos(), true, true, 0},
        {"latched_best_effort", latched_qos(), false, false, 0},
    };
    DdsParticipant participant(options());
    std::vector<std::unique_ptr<DdsWriter>> writers;
    std::vector<ReaderTopic> topics;
    for (const auto& c : cases) {
        writers.push_back(
            std::make_unique<DdsWriter>(participant, topic(c.name), "std_msgs/msg/Bool", c.qos));
        topics.push_back({writers.back()->topic_name(), writers.back()->type_name(),
                          c.reader_reliable, c.reader_transient_local, 10});
    }
    FastDdsReader reader(test_domain(), topics);
    ASSERT_TRUE(reader.started());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& name = writers[i]->topic_name();
        if (cases[i].incompatible_policy == 0) {
            EXPECT_TRUE(reader.wait_for_match(name)) << cases[i].name;
        } else {
            EXPECT_TRUE(reader.wait_for_line("incompatible " + name + " " +
                                             std::to_string(cases[i].incompatible_policy)))
                << cases[i].name;
        }
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(reader.matched_writers(writers[i]->topic_name()).empty(),
                  cases[i].incompatible_policy != 0)
            << cases[i].name;
        const auto announced = reader.writer_announcement(hex(writers[i]->guid()));
        ASSERT_TRUE(announced.has_value()) << cases[i].name;
        EXPECT_EQ(announced->description,
                  "std_msgs::msg::dds_::Bool_ representation=- type_information=no type_object=no")
            << cases[i].name;
        EXPECT_TRUE(on_the_loopback(announced->locators)) << cases[i].name;
    }
}

// A reader in another domain gets nothing, though it works: it does get what a participant of
// its own domain sends, and nothing of what the control reader in the writer's domain got.
TEST_F(DdsTransportTest, OtherDomainsReceiveNothing) {
    const std::uint32_t other_domain = test_domain() + 100;
    DdsParticipant participant(options());
    EXPECT_EQ(participant.domain_id(), test_domain());
    DdsWriter writer(participant, topic("isolated"), "std_msgs/msg/UInt8", latched_qos());

    std::optional<DdsParticipant> neighbour;
    std::optional<DdsWriter> neighbour_writer;
    {
        const ScopedEnv domain("ROS_DOMAIN_ID", std::to_string(other_domain));
        neighbour.emplace(options());
    }
    EXPECT_EQ(neighbour->domain_id(), other_domain);
    neighbour_writer.emplace(*neighbour, topic("neighbour"), "std_msgs/msg/UInt8", latched_qos());

    const std::vector<ReaderTopic> topics = {reader_topic(writer, true),
                                             reader_topic(*neighbour_writer, true)};
    FastDdsReader control(test_domain(), topics);
    FastDdsReader other(other_domain, topics);
    ASSERT_TRUE(control.started() && other.started());
    const Bytes message = uint8_message(42);
    writer.write(message.data(), message.size());
    neighbour_writer->write(message.data(), message.size());

    ASSERT_TRUE(control.wait_for_samples(writer.topic_name(), 1));
    ASSERT_TRUE(other.wait_for_samples(neighbour_writer->topic_name(), 1));
    // Absence has no event to wait for: a bounded wait, well beyond the time the control reader
    // needed to discover the writer and get its sample.
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(other.samples(writer.topic_name()).empty());
    EXPECT_TRUE(other.matched_writers(writer.topic_name()).empty());
    EXPECT_FALSE(other.participant_announcement(hex(participant.guid())).has_value());
    EXPECT_EQ(writer.matched_readers(), 1U);
    EXPECT_TRUE(control.samples(neighbour_writer->topic_name()).empty());
}

// Without a configuration of its own, Humble's loopback setting (ROS_LOCALHOST_ONLY=1) keeps
// the participant on 127.0.0.1, and Fast DDS on the loopback finds it there. (Jazzy's LOCALHOST
// pins no interface, so a loopback-only reader cannot reach it; the discovery matrix checks it
// against peers set up as Jazzy's rmw_cyclonedds sets them up.)
TEST_F(DdsTransportTest, LocalhostSettingsKeepTheParticipantOnTheLoopback) {
    const ScopedEnv no_uri("CYCLONEDDS_URI", std::nullopt);
    const ScopedEnv setting("ROS_LOCALHOST_ONLY", std::string("1"));
    DdsParticipant participant(options());
    DdsWriter writer(participant, topic("localhost_only"), "std_msgs/msg/UInt8", latched_qos());
    const Bytes message = uint8_message(1);
    writer.write(message.data(), message.size());
    FastDdsReader reader(test_domain(), {reader_topic(writer, true)});
    ASSERT_TRUE(reader.started());
    ASSERT_TRUE(reader.wait_for_samples(writer.topic_name(), 1));
    EXPECT_EQ(payloads(reader.samples(writer.topic_name())),
              std::vector<std::string>{on_the_wire(message)});
    const auto announced = reader.participant_announcement(hex(participant.guid()));
    ASSERT_TRUE(announced.has_value());
    EXPECT_TRUE(on_the_loopback(announced->locators))
        << ::testing::PrintToString(announced->locators);
}

// Payloads that are not valid instances of their type are refused with an error naming the
// topic, and nothing of them reaches the reader.
TEST_F(DdsTransportTest, InvalidPayloadsAreRefusedNotSent) {
    struct Case {
        const char* name;
        const char* type;
        Bytes payload;
    };
    const Bytes pos = point_stamped_message(1, 2, "map", 1.0, 2.0, 3.0);
    Bytes unterminated = pos;
    unterminated[4 + 8 + 4 + 3] = 'x';  // the frame name's terminating NUL
    Bytes overlong = pos;
    overlong[4 + 8] = 0xff;  // the frame name's length
    const Case cases[] = {
        {"bool_out_of_range", "std_msgs/msg/Bool", Cdr().u8(2).bytes()},
        {"uint8_missing", "std_msgs/msg/UInt8", Cdr().bytes()},
        {"header_only_3_bytes", "std_msgs/msg/UInt8", Bytes{0x00, 0x01, 0x00}},
        {"big_endian", "std_msgs/msg/UInt8", Bytes{0x00, 0x00, 0x00, 0x00, 0x05}},
        {"trailing_bytes", "std_msgs/msg/UInt8", Cdr().u8(5).u32(0).u32(0).bytes()},
        {"pos_truncated", "geometry_msgs/msg/PointStamped", Bytes(pos.begin(), pos.end() - 1)},
        {"pos_unterminated", "geometry_msgs/msg/PointStamped", unterminated},
        {"pos_overlong_string", "geometry_msgs/msg/PointStamped", overlong},
    };
    DdsParticipant participant(options());
    std::vector<std::unique_ptr<DdsWriter>> writers;
    std::vector<ReaderTopic> topics;
    for (const auto& c : cases) {
        writers.push_back(
            std::make_unique<DdsWriter>(participant, topic(c.name), c.type, queue_qos(10)));
        topics.push_back(reader_topic(*writers.back()));
    }
    FastDdsReader reader(test_domain(), topics);
    ASSERT_TRUE(reader.started());
    for (const auto& w : writers) {
        ASSERT_TRUE(wait_for([&] { return w->matched_readers() == 1; })) << w->topic_name();
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        try {
            writers[i]->write(cases[i].payload.data(), cases[i].payload.size());
            ADD_FAILURE() << cases[i].name << " was accepted";
        } catch (const DdsError& e) {
            EXPECT_NE(std::string(e.what()).find(writers[i]->topic_name()), std::string::npos)
                << e.what();
        }
    }
    // Then one valid message per topic: the only sample each topic delivers.
    const Bytes valid_bool = Cdr().u8(1).bytes();
    const Bytes valid_uint8 = uint8_message(5);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string type = cases[i].type;
        const Bytes& valid = type == "std_msgs/msg/Bool"    ? valid_bool
                             : type == "std_msgs/msg/UInt8" ? valid_uint8
                                                            : pos;
        writers[i]->write(valid.data(), valid.size());
        ASSERT_TRUE(reader.wait_for_samples(writers[i]->topic_name(), 1)) << cases[i].name;
        EXPECT_EQ(payloads(reader.samples(writers[i]->topic_name())),
                  std::vector<std::string>{on_the_wire(valid)})
            << cases[i].name;
    }
}

// The discovery message, decoded by Foxglove's CDR reader with rmw_dds_common's definitions of
// the distribution.
// The exact bytes of ros_discovery_info's ParticipantEntitiesInfo, written out by hand from
// rmw_dds_common's message: gid (char[24] in Humble, char[16] in Jazzy, the GUID zero-padded),
// node count, then per node namespace, name, reader gids and writer gids. Strings of odd length
// make the counts after them skip to a multiple of 4.
TEST(DiscoveryInfoTest, ParticipantEntitiesInfoBytes) {
    using orvex::dds::Guid;
    using orvex::dds::ParticipantEntities;
    const Guid participant = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                              0x09, 0x0a, 0x0b, 0x0c, 0x00, 0x00, 0x01, 0xc1};
    const Guid first = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
                        0x29, 0x2a, 0x2b, 0x2c, 0x00, 0x00, 0x01, 0x03};
    const Guid second = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
                         0x39, 0x3a, 0x3b, 0x3c, 0x00, 0x00, 0x02, 0x03};
    struct Case {
        const char* name;
        RosDistribution distribution;
        ParticipantEntities entities;
        std::string expected;
    };
    const Case cases[] = {
        {"humble_one_writer",
         RosDistribution::kHumble,
         {participant, "/a", "nd", {first}, true},
         "00010000"
         "0102030405060708090a0b0c000001c1"
         "0000000000000000"  // gid padded to 24
         "01000000"          // one node
         "030000002f610000"  // "/a" and one byte of alignment
         "030000006e640000"  // "nd" and one byte of alignment
         "00000000"          // no readers
         "01000000"          // one writer
         "2122232425262728292a2b2c00000103"
         "0000000000000000"},
        {"jazzy_two_writers",
         RosDistribution::kJazzy,
         {participant, "/orvex", "adapter", {first, second}, true},
         "00010000"
         "0102030405060708090a0b0c000001c1"
         "01000000"
         "070000002f6f727665780000"
         "080000006164617074657200"
         "00000000"
         "02000000"
         "2122232425262728292a2b2c00000103"
         "3132333435363738393a3b3c00000203"},
        {"jazzy_node_gone",
         RosDistribution::kJazzy,
         {participant, "/orvex", "adapter", {first}, false},
         "00010000"
         "0102030405060708090a0b0c000001c1"
         "00000000"},
        {"humble_no_writers",
         RosDistribution::kHumble,
         {participant, "/", "n", {}, true},
         "00010000"
         "0102030405060708090a0b0c000001c1"
         "0000000000000000"
         "01000000"
         "020000002f000000"  // "/" and two bytes of alignment
         "020000006e000000"
         "00000000"
         "00000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(orvex::dds::encode_participant_entities_info(c.entities, c.distribution)),
                  c.expected)
            << c.name;
    }
}

struct DecodedAnnouncement {
    std::string gid;
    std::vector<std::string> nodes;  // "<namespace> <name> <readers> <writers>"
};

DecodedAnnouncement decode_announcement(const std::string& distribution,
                                        const std::string& payload_hex) {
    const std::string command = std::string("node ") + ORVEX_DECODE_CDR_PATH + " " + ORVEX_JS_DIR +
                                " " + distribution + " " + payload_hex;
    DecodedAnnouncement decoded;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        return decoded;
    }
    char line[4096];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        std::string text(line);
        text.erase(text.find_last_not_of('\n') + 1);
        if (text.rfind("gid ", 0) == 0) {
            decoded.gid = text.substr(4);
        } else if (text.rfind("node ", 0) == 0) {
            decoded.nodes.push_back(text.substr(5));
        }
    }
    return decoded;
}

std::string padded_gid(const std::string& guid_hex, RosDistribution distribution) {
    return guid_hex + (distribution == RosDistribution::kHumble ? std::string(16, '0') : "");
}

// `ros2 node list` learns a node from ros_discovery_info: the participant's gid, then the node
// with its writers' gids, in the Gid size of the named distribution.
TEST_F(DdsTransportTest, NodeAnnouncementListsTheWritersAsReaderSawThem) {
    ASSERT_EQ(::access((std::string(ORVEX_JS_DIR) + "/node_modules").c_str(), F_OK), 0)
        << "the JavaScript readers are missing: run scripts/setup (npm ci in tests/js)";
    for (const auto distribution : {RosDistribution::kHumble, RosDistribution::kJazzy}) {
        const std::string name = distribution == RosDistribution::kHumble ? "humble" : "jazzy";
        SCOPED_TRACE(name);
        DdsParticipantOptions o = options();
        o.announce = NodeAnnouncement{orvex::dds::parse_ros_distribution(name), "announcer_" + name,
                                      "/orvex_test"};
        DdsParticipant participant(o);
        DdsWriter first(participant, topic(name + "/first"), "std_msgs/msg/UInt8", queue_qos(1));
        DdsWriter second(participant, topic(name + "/second"), "nav_msgs/msg/Path", latched_qos());
        const ReaderTopic discovery = {"ros_discovery_info",
                                       "rmw_dds_common::msg::dds_::ParticipantEntitiesInfo_", true,
                                       true, 1};
        FastDdsReader reader(test_domain(), {discovery, reader_topic(first), reader_topic(second)});
        ASSERT_TRUE(reader.started());
        ASSERT_TRUE(reader.wait_for_match(first.topic_name()) &&
                    reader.wait_for_match(second.topic_name()) &&
                    reader.wait_for_samples("ros_discovery_info", 1));

        const std::string participant_guid = hex(participant.guid());
        EXPECT_EQ(participant_guid.substr(24), "000001c1");  // RTPS ENTITYID_PARTICIPANT
        // enclave=/; as rmw sets the participant's user data
        const auto announced = reader.participant_announcement(participant_guid);
        ASSERT_TRUE(announced.has_value());
        EXPECT_EQ(announced->description,
                  hex(Bytes{'e', 'n', 'c', 'l', 'a', 'v', 'e', '=', '/', ';'}));
        const auto decoded =
            decode_announcement(name, reader.samples("ros_discovery_info").back().payload);
        EXPECT_EQ(decoded.gid, padded_gid(participant_guid, distribution));
        std::string node = "/orvex_test announcer_" + name + " - ";
        node += padded_gid(reader.matched_writers(first.topic_name()).at(0), distribution);
        node += ",";
        node += padded_gid(reader.matched_writers(second.topic_name()).at(0), distribution);
        EXPECT_EQ(decoded.nodes, std::vector<std::string>{node});
    }
}

TEST_F(DdsTransportTest, NoAnnouncementUnlessTheDistributionIsNamed) {
    DdsParticipant participant(options());
    DdsWriter writer(participant, topic("quiet"), "std_msgs/msg/UInt8", latched_qos());
    const ReaderTopic discovery = {
        "ros_discovery_info", "rmw_dds_common::msg::dds_::ParticipantEntitiesInfo_", true, true, 1};
    FastDdsReader reader(test_domain(), {discovery, reader_topic(writer, true)});
    ASSERT_TRUE(reader.started());
    // The participant's writers reach the reader in the order they were created (discovery data
    // travels reliably, in order), and an announcing writer would come with the participant.
    ASSERT_TRUE(
        wait_for([&] { return reader.writer_announcement(hex(writer.guid())).has_value(); }));
    for (const auto& line : reader.lines()) {
        EXPECT_EQ(line.rfind("writer ros_discovery_info ", 0), std::string::npos) << line;
    }
    EXPECT_TRUE(reader.matched_writers("ros_discovery_info").empty());
    EXPECT_THROW(orvex::dds::parse_ros_distribution("rolling"), DdsError);
}

}  // namespace
