// The bag writer's round trip: bags of every record kind (file header, chunks with their
// connection and message records, index data, connection and chunk-info records), with small
// chunks forcing many of them, uncompressed and with bz2 and lz4, read back by readers no one
// here wrote: librosbag's View, ROS's Python rosbag module and `rosbag check`.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <rosbag/bag.h>
#include <rosbag/view.h>

#include <geometry_msgs/PointStamped.h>
#include <nav_msgs/Odometry.h>
#include <std_msgs/Empty.h>
#include <std_msgs/String.h>
#include <std_msgs/UInt8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "rosbag1/bag_writer.h"
#include "support/child_process.h"
#include "support/harness.h"

namespace orvex {
namespace {

struct Connection {
    std::string topic;
    std::string datatype;
    std::string md5sum;
    std::string definition;
    std::string callerid;
    bool latching;
};

template <class M>
Connection connection_of(const std::string& topic, const std::string& callerid, bool latching) {
    namespace traits = ros::message_traits;
    return {topic,
            traits::DataType<M>::value(),
            traits::MD5Sum<M>::value(),
            traits::Definition<M>::value(),
            callerid,
            latching};
}

// Connections of real types, so that the readers can take the messages apart; the last one
// never gets a message.
const std::vector<Connection>& connections() {
    static const std::vector<Connection> list{
        connection_of<std_msgs::UInt8>("/id", "/writer_test", false),
        connection_of<geometry_msgs::PointStamped>("/solution/pos", "/writer_test", false),
        connection_of<geometry_msgs::PointStamped>("/station", "/other_caller", true),
        connection_of<nav_msgs::Odometry>("/odom", "/writer_test", false),
        connection_of<std_msgs::Empty>("/tick", "/writer_test", false),
        connection_of<std_msgs::String>("/text", "/writer_test", false),
        connection_of<std_msgs::UInt8>("/never", "/writer_test", false),
    };
    return list;
}
constexpr std::uint32_t kConnectionsWithMessages = 6;

struct Message {
    std::uint32_t connection;
    ros::Time time;
    std::vector<std::uint8_t> bytes;
};

template <class M>
std::vector<std::uint8_t> serialized(const M& message) {
    std::vector<std::uint8_t> bytes(ros::serialization::serializationLength(message));
    ros::serialization::OStream out(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ros::serialization::serialize(out, message);
    return bytes;
}

// Messages in writing order, each with a time of its own, the nanoseconds rolling over into
// the seconds. With `backwards`, every 37th goes back 5.003 s, so that times within a chunk
// and from chunk to chunk are not in order.
std::vector<Message> messages(bool backwards) {
    std::vector<Message> list;
    const ros::Time start(1700000000, 999999990);
    for (int i = 0; i < 600; ++i) {
        Message m;
        m.connection = static_cast<std::uint32_t>(i) % kConnectionsWithMessages;
        const bool goes_back = backwards && i % 37 == 36;
        m.time = start + ros::Duration(0.01 * i - (goes_back ? 5.003 : 0.0));
        switch (m.connection) {
            case 0: {
                std_msgs::UInt8 id;
                id.data = static_cast<std::uint8_t>(i);
                m.bytes = serialized(id);
                break;
            }
            case 1:
            case 2: {
                geometry_msgs::PointStamped point;
                point.header.seq = static_cast<std::uint32_t>(i);
                point.header.stamp = m.time;
                point.header.frame_id = std::string(static_cast<std::size_t>(i % 7), 'f');
                point.point.x = i * 0.5;
                point.point.y = -i;
                point.point.z = 1.0 / (i + 1);
                m.bytes = serialized(point);
                break;
            }
            case 3: {
                nav_msgs::Odometry odom;
                odom.header.stamp = m.time;
                odom.child_frame_id = "base_link";
                for (std::size_t k = 0; k < std::size(odom.pose.covariance); ++k) {
                    odom.pose.covariance[k] = static_cast<double>(i) + static_cast<double>(k);
                }
                m.bytes = serialized(odom);
                break;
            }
            case 4:
                m.bytes = serialized(std_msgs::Empty());  // no bytes at all
                break;
            default: {
                std_msgs::String text;
                text.data = std::string(static_cast<std::size_t>(i * 7 % 1500),
                                        static_cast<char>('a' + i % 26));
                m.bytes = serialized(text);  // up to beyond the small chunk size
                break;
            }
        }
        list.push_back(std::move(m));
    }
    return list;
}

// Writes the bag; the messages go in alternately through both ways of writing.
void write_bag(const std::string& path, BagCompression compression, std::size_t chunk_size,
               bool backwards) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    {
        BagWriter bag(fd, path, compression, chunk_size);
        for (const Connection& c : connections()) {
            bag.add_connection(c.topic, c.datatype, c.md5sum, c.definition, c.callerid, c.latching);
        }
        bool in_place = false;
        for (const Message& m : messages(backwards)) {
            const auto size = static_cast<std::uint32_t>(m.bytes.size());
            if (in_place) {
                bag.write(
                    m.connection, msg::Time(m.time.sec, m.time.nsec), size,
                    [&m](std::uint8_t* data) { std::copy(m.bytes.begin(), m.bytes.end(), data); });
            } else {
                bag.write(m.connection, msg::Time(m.time.sec, m.time.nsec), m.bytes.data(), size);
            }
            in_place = !in_place;
        }
        bag.close();
    }
    ::close(fd);
}

// The messages as a reader gives them: by time.
std::vector<Message> by_time(bool backwards) {
    std::vector<Message> list = messages(backwards);
    std::stable_sort(list.begin(), list.end(),
                     [](const Message& a, const Message& b) { return a.time < b.time; });
    return list;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) {
        return "-";
    }
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// What read_bag.py must print for the bag after its first line (the chunk count). The
// reader leaves out a connection without messages.
std::string expected_python_dump(const std::string& compression, bool backwards) {
    std::ostringstream out;
    out << "compression " << compression << '\n';
    std::vector<Connection> sorted(connections().begin(),
                                   connections().begin() + kConnectionsWithMessages);
    std::sort(sorted.begin(), sorted.end(),
              [](const Connection& a, const Connection& b) { return a.topic < b.topic; });
    const std::vector<Message> all = messages(backwards);
    for (const Connection& c : sorted) {
        const auto count = std::count_if(all.begin(), all.end(), [&](const Message& m) {
            return connections()[m.connection].topic == c.topic;
        });
        out << "topic " << c.topic << ' ' << c.datatype << ' ' << c.md5sum << ' ' << count << '\n';
    }
    for (const Connection& c : sorted) {
        out << "definition " << c.topic << ' '
            << hex(std::vector<std::uint8_t>(c.definition.begin(), c.definition.end())) << '\n';
    }
    for (const Message& m : by_time(backwards)) {
        const Connection& c = connections()[m.connection];
        out << "message " << c.topic << ' ' << m.time.sec << ' ' << m.time.nsec << ' '
            << (c.latching ? 1 : 0) << ' ' << c.callerid << ' ' << hex(m.bytes) << '\n';
    }
    return out.str();
}

struct Case {
    const char* name;
    BagCompression compression;
    const char* compression_name;
    std::size_t chunk_size;
    std::size_t chunks;  // 0: more than 10, not counted here
    bool backwards;      // times not in writing order
};

// The lines of a text, sorted.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

class BagWriterRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(BagWriterRoundTrip, LibrosbagPythonAndRosbagCheckReadBackEveryMessage) {
    const Case& c = GetParam();
    test::TemporaryFolder folder("orvex_bag_writer");
    const std::string path = folder.file(std::string(c.name) + ".bag");
    write_bag(path, c.compression, c.chunk_size, c.backwards);

    // librosbag's View, through the index.
    {
        rosbag::Bag bag;
        bag.open(path, rosbag::bagmode::Read);
        rosbag::View view(bag);
        const std::vector<Message> expected = by_time(c.backwards);
        ASSERT_EQ(view.size(), expected.size());
        std::size_t i = 0;
        for (const rosbag::MessageInstance& m : view) {
            SCOPED_TRACE("message " + std::to_string(i));
            const Message& e = expected[i++];
            const Connection& conn = connections()[e.connection];
            EXPECT_EQ(m.getTopic(), conn.topic);
            EXPECT_EQ(m.getDataType(), conn.datatype);
            EXPECT_EQ(m.getMD5Sum(), conn.md5sum);
            EXPECT_EQ(m.getMessageDefinition(), conn.definition);
            EXPECT_EQ(m.getCallerId(), conn.callerid);
            EXPECT_EQ(m.isLatching(), conn.latching);
            EXPECT_EQ(m.getTime(), e.time);
            std::vector<std::uint8_t> bytes(m.size());
            ros::serialization::OStream out(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
            m.write(out);
            EXPECT_EQ(bytes, e.bytes);
        }
        // A message read back as its type.
        const auto odom = std::find_if(view.begin(), view.end(), [](const auto& m) {
                              return m.getTopic() == "/odom";
                          })->instantiate<nav_msgs::Odometry>();
        ASSERT_NE(odom, nullptr);
        EXPECT_EQ(odom->child_frame_id, "base_link");
        bag.close();
    }

    // ROS's Python rosbag module.
    const test::ProgramRun python =
        test::run_program("/usr/bin/python3", {"python3", ORVEX_READ_BAG_PATH, path});
    ASSERT_TRUE(python.exited && python.exit_status == 0) << python.err;
    const std::size_t first_line_end = python.out.find('\n') + 1;
    const std::size_t chunks = std::stoul(python.out.substr(std::string("chunks ").size()));
    if (c.chunks != 0) {
        EXPECT_EQ(chunks, c.chunks);
    } else {
        EXPECT_GT(chunks, 10U);
    }
    const std::string expected = expected_python_dump(c.compression_name, c.backwards);
    if (!c.backwards) {
        EXPECT_EQ(python.out.substr(first_line_end), expected);
    } else {
        // The module merges each connection's index entries as if they were in time order, as
        // a recorder writes them: out of order, every message is there, in another order.
        EXPECT_EQ(sorted_lines(python.out.substr(first_line_end)), sorted_lines(expected));
    }

    // rosbag check: every connection's type and checksum known and current.
    const test::ProgramRun check = test::run_program("/usr/bin/rosbag", {"rosbag", "check", path},
                                                     std::nullopt, std::chrono::seconds(120));
    ASSERT_TRUE(check.exited) << check.err;
    EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("Bag file does not need any migrations."), std::string::npos)
        << check.out << check.err;
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, BagWriterRoundTrip,
    ::testing::Values(
        // A chunk of 1 byte is full after every message: one chunk each.
        Case{"one_message_per_chunk", BagCompression::kNone, "none", 1, 600, false},
        Case{"small_chunks", BagCompression::kNone, "none", 256, 0, false},
        Case{"small_chunks_bz2", BagCompression::kBz2, "bz2", 256, 0, false},
        Case{"small_chunks_lz4", BagCompression::kLz4, "lz4", 256, 0, false},
        Case{"one_chunk_lz4", BagCompression::kLz4, "lz4", BagWriter::kDefaultChunkSize, 1, false},
        Case{"small_chunks_backwards", BagCompression::kNone, "none", 256, 0, true},
        Case{"one_chunk_backwards_bz2", BagCompression::kBz2, "bz2", BagWriter::kDefaultChunkSize,
             1, true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A bag without a single message is still a bag: header, connections, no chunks.
TEST(BagWriter, ABagWithoutMessagesReadsBackEmpty) {
    test::TemporaryFolder folder("orvex_bag_writer");
    const std::string path = folder.file("empty.bag");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    {
        BagWriter bag(fd, path, BagCompression::kNone);
        const Connection& c = connections().front();
        bag.add_connection(c.topic, c.datatype, c.md5sum, c.definition, c.callerid, c.latching);
        bag.close();
        EXPECT_EQ(bag.message_count(0), 0U);
    }
    ::close(fd);
    rosbag::Bag bag;
    bag.open(path, rosbag::bagmode::Read);
    rosbag::View view(bag);
    EXPECT_EQ(view.size(), 0U);
}

}  // namespace
}  // namespace orvex
