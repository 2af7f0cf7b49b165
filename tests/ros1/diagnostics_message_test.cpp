// The /diagnostics messages the node builds itself (link/link_diagnostics.h), byte for byte
// against what ROS's own diagnostic_updater publishes for the same report: the node published
// through diagnostic_updater before, and monitoring tools know its messages. A real rosmaster,
// the updater's own publisher and a roscpp subscriber.

#include <diagnostic_updater/diagnostic_updater.h>
#include <gtest/gtest.h>
#include <ros/ros.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "link/link_diagnostics.h"
#include "link/link_monitor.h"
#include "ros1wire/ros1_serialization.h"
#include "support/harness.h"
#include "support/ros_environment.h"

namespace orvex::test {
namespace {

using diagnostic_msgs::DiagnosticArray;

// What roscpp sends: the length and the message.
std::vector<std::uint8_t> ros1_bytes(const DiagnosticArray& message) {
    const ros::SerializedMessage serialized = ros::serialization::serializeMessage(message);
    return {serialized.buf.get(), serialized.buf.get() + serialized.num_bytes};
}

// The node's own message as the node's ROS 1 serialiser writes it, with the same length first.
std::vector<std::uint8_t> ros1_bytes(const msg::DiagnosticArray& message) {
    std::vector<std::uint8_t> bytes = ros1wire::serialize(message);
    const auto length = static_cast<std::uint32_t>(bytes.size());
    const std::uint8_t prefix[] = {
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
    bytes.insert(bytes.begin(), prefix, prefix + 4);
    return bytes;
}

msg::Time stamp_of(const DiagnosticArray& message) {
    return msg::Time(message.header.stamp.sec, message.header.stamp.nsec);
}

TEST(DiagnosticsMessage, ByteForByteWhatDiagnosticUpdaterPublishes) {
    ros::NodeHandle node;
    std::mutex mutex;
    std::vector<DiagnosticArray> received;
    const ros::Subscriber subscriber = node.subscribe<DiagnosticArray>(
        "/diagnostics", 100, [&](const DiagnosticArray::ConstPtr& message) {
            const std::lock_guard<std::mutex> lock(mutex);
            received.push_back(*message);
        });
    const auto count = [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    };
    // The updater publishes its first message the moment its task is added: the publication
    // (shared by every publisher of the topic in this process) must have the subscriber by then.
    const ros::Publisher same_publication = node.advertise<DiagnosticArray>("/diagnostics", 1);
    ASSERT_TRUE(wait_for([&] { return same_publication.getNumSubscribers() > 0; }));

    const std::string owner = "robot/orvex_ros_adapter";
    const std::string hardware_id = "192.168.1.20:6001";
    std::vector<LinkReport> reports(3);
    reports[0].level = DiagnosticLevel::kError;
    reports[0].message = "not connected to the fusion host";
    reports[1].level = DiagnosticLevel::kWarn;
    reports[1].message = "solution rate 2.0 Hz outside 5 to 250 Hz";
    reports[1].values = {{"connection", "connected"}, {"host", hardware_id}, {"empty", ""}};
    reports[2].level = DiagnosticLevel::kOk;
    reports[2].message = "receiving solutions";
    reports[2].values = {{"satellites", "12"}, {"IMU calibrated", "true"}};
    // And what the monitor really reports.
    LinkMonitor monitor("192.168.1.20", 6001, 5, 250);
    reports.push_back(monitor.report(LinkMonitor::Clock::now()));

    std::size_t current = 0;
    diagnostic_updater::Updater updater(node, ros::NodeHandle("~"), "/" + owner);
    updater.setHardwareID(hardware_id);
    updater.add(std::string(kDiagnosticsStatusName),
                [&](diagnostic_updater::DiagnosticStatusWrapper& status) {
                    const LinkReport& report = reports[current];
                    status.summary(static_cast<unsigned char>(report.level), report.message);
                    for (const auto& [key, value] : report.values) {
                        status.add(key, value);
                    }
                });
    for (current = 0; current < reports.size(); ++current) {
        updater.force_update();
    }
    ASSERT_TRUE(wait_for([&] { return count() == reports.size() + 1; })) << count();

    const std::lock_guard<std::mutex> lock(mutex);
    // The stamp is the publisher's clock and the seq roscpp's: both taken from what arrived.
    const auto as_received = [](msg::DiagnosticArray built, const DiagnosticArray& arrived) {
        EXPECT_EQ(built.header.seq, 0U);
        built.header.seq = arrived.header.seq;
        return ros1_bytes(built);
    };
    EXPECT_EQ(ros1_bytes(received[0]),
              as_received(starting_up_message(owner, stamp_of(received[0])), received[0]));
    for (std::size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(reports[i].message);
        const DiagnosticArray& updaters = received[i + 1];
        EXPECT_EQ(
            ros1_bytes(updaters),
            as_received(diagnostics_message(reports[i], owner, hardware_id, stamp_of(updaters)),
                        updaters));
    }
}

}  // namespace
}  // namespace orvex::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(
        new orvex::test::RosEnvironment("orvex_diagnostics_message_test"));
    return RUN_ALL_TESTS();
}
