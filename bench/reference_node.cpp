// The cost of ROS itself, the reference for the node's end-to-end figures: reads the host's TCP
// stream, finds where each frame ends, and per solution frame publishes prebuilt messages of
// the node's types on the node's topics, doing nothing else. It takes only the time of week
// out of a frame (the measurements match messages to frames by it) and checks no checksum.
//
//   orvex_bench_reference --port <n> [--topic_prefix <p>] [--publisher_queue_size <n>]
//       [--enable_odom] [--enable_pose] [--publish_to_tf] [--publish_path]
//       [--path_max_length <n>] [--publish_ref_station]
//
// Ends when the host closes the connection, or on SIGINT.

#include <arpa/inet.h>
#include <geometry_msgs/PointStamped.h>
#include <geometry_msgs/PoseWithCovarianceStamped.h>
#include <geometry_msgs/Vector3Stamped.h>
#include <nav_msgs/Odometry.h>
#include <nav_msgs/Path.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <ros/ros.h>
#include <sensor_msgs/TimeReference.h>
#include <std_msgs/Bool.h>
#include <std_msgs/UInt16.h>
#include <std_msgs/UInt8.h>
#include <sys/socket.h>
#include <tf2_msgs/TFMessage.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/path_view.h"

namespace {

// Defaults apply when a flag is absent. queue_size is used for every topic except /path and /tf,
// and path_max_length 0 keeps every pose, as on_solution shows.
struct Options {
    int port = 6001;
    std::string topic_prefix = "/orvex/solution";
    int queue_size = 1;
    bool enable_odom = false;
    bool enable_pose = false;
    bool publish_to_tf = false;
    bool publish_path = false;
    int path_max_length = 10000;
    bool publish_ref_station = false;
};

// Walks argv once; a flag that takes a value reads the next argument and skips it. Arguments
// starting with "__" or containing ":=" pass untouched, since main hands the same argv to
// ros::init. Any other unknown argument, or a flag missing its value, exits with status 2.
// std::stoi throws on a value that is not a number.
Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "orvex_bench_reference: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port") {
            o.port = std::stoi(value());
        } else if (arg == "--topic_prefix") {
            o.topic_prefix = value();
        } else if (arg == "--publisher_queue_size") {
            o.queue_size = std::stoi(value());
        } else if (arg == "--path_max_length") {
            o.path_max_length = std::stoi(value());
        } else if (arg == "--enable_odom") {
            o.enable_odom = true;
        } else if (arg == "--enable_pose") {
            o.enable_pose = true;
        } else if (arg == "--publish_to_tf") {
            o.publish_to_tf = true;
        } else if (arg == "--publish_path") {
            o.publish_path = true;
        } else if (arg == "--publish_ref_station") {
            o.publish_ref_station = true;
        } else if (arg.rfind("__", 0) != 0 && arg.find(":=") == std::string::npos) {
            std::fprintf(stderr, "orvex_bench_reference: unknown option %s\n", arg.c_str());
            std::exit(2);
        }
    }
    return o;
}

// Connects to the host on 127.0.0.1, retrying until it listens.
int connect_to_host(int port) {
    // Each attempt uses a new socket, because one whose connect failed is closed here. It retries
    // every 100 ms with no limit, so the program waits as long as the host takes to listen.
    for (;;) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            timeval timeout{1, 0};  // lets the read loop look at ros::ok() now and then
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Finds the ends of UBX frames by their length fields alone and keeps the first bytes of each
// frame, enough for class, id and time of week.
class FrameEnds {
public:
    // Six header bytes (two sync bytes, class, id, little-endian length) plus the first 13 payload
    // bytes. The time of week is the 8 bytes at payload offset 5, frame offset 11, so it ends
    // exactly at byte 19.
    static constexpr std::size_t kHeadSize = 19;  // header and payload up to the end of tow

    // Calls on_solution(tow) for every frame of class 0x02, id 0xE0 that ends in data.
    template <typename Callback>
    void feed(const std::uint8_t* data, std::size_t size, Callback&& on_solution) {
        // have_ and rest_ live in the object, so a frame split across two reads carries on where
        // the last call stopped. have_ counts head bytes kept so far (0 means between frames);
        // rest_ counts the bytes still to skip after the head, checksum included.
        std::size_t i = 0;
        while (i < size) {
            if (have_ == 0) {
                // Between frames, everything before the next 0xB5 is dropped.
                const void* sync = std::memchr(data + i, 0xB5, size - i);
                if (sync == nullptr) {
                    return;
                }
                i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(sync) - data);
            }
            if (have_ < kHeadSize) {
                const std::size_t n = std::min(kHeadSize - have_, size - i);
                std::memcpy(head_.data() + have_, data + i, n);
                have_ += n;
                i += n;
                // i was moved on by n, so subtracting n - 1 puts it just past the 0xB5 taken as
                // sync, and the search starts again from there. With the sync at 10 and n = 19, i
                // goes to 29 and then back to 11.
                if (have_ >= 2 && head_[1] != 0x62) {
                    have_ = 0;  // not a frame: look for the next sync byte after the first
                    i -= n - 1;
                    continue;
                }
                if (have_ == kHeadSize) {
                    // The whole frame is 6 + length + 2 bytes, and rest_ is what lies beyond the
                    // head: length 100 gives 108 - 19 = 89. A frame shorter than the head gets
                    // rest_ 0 and counts as ended once the head is full.
                    const std::size_t length = head_[4] + 256U * head_[5];
                    rest_ = 6 + length + 2 >= kHeadSize ? 6 + length + 2 - kHeadSize : 0;
                    // length >= 13 makes sure the time of week copied below lies within the
                    // payload.
                    solution_ = head_[2] == 0x02 && head_[3] == 0xE0 && length >= 13;
                }
            }
            if (have_ == kHeadSize) {
                // The rest of the frame is skipped without copying; the checksum bytes are passed
                // over and never checked.
                const std::size_t n = std::min(rest_, size - i);
                i += n;
                rest_ -= n;
                if (rest_ == 0) {
                    if (solution_) {
                        double tow = 0.0;
                        // The eight bytes are copied in host byte order.
                        std::memcpy(&tow, head_.data() + 11, sizeof tow);
                        on_solution(tow);
                    }
                    have_ = 0;
                }
            }
        }
    }

private:
    std::array<std::uint8_t, kHeadSize> head_{};
    std::size_t have_ = 0;
    std::size_t rest_ = 0;
    bool solution_ = false;
};

// A fixed seq and stamp keep every prebuilt message constant. Only the stamps of /tow and /odom
// change per frame, in on_solution.
void set_header(std_msgs::Header& header, const char* frame) {
    header.seq = 0;
    header.stamp = ros::Time(1700000000, 0);
    header.frame_id = frame;
}

geometry_msgs::PointStamped point(const char* frame) {
    geometry_msgs::PointStamped m;
    set_header(m.header, frame);
    m.point.x = 1.0;
    m.point.y = 2.0;
    m.point.z = 3.0;
    return m;
}

geometry_msgs::Vector3Stamped vector(const char* frame) {
    geometry_msgs::Vector3Stamped m;
    set_header(m.header, frame);
    m.vector.x = 1.0;
    m.vector.y = 2.0;
    m.vector.z = 3.0;
    return m;
}

}  // namespace

// Options are parsed and the host connection made before ros::init, so the node appears only once
// the host listens. parse_options has already let ROS's own arguments through for ros::init to
// read.
int main(int argc, char** argv) {
    const Options o = parse_options(argc, argv);
    const int fd = connect_to_host(o.port);

    ros::init(argc, argv, "orvex_bench_reference", ros::init_options::AnonymousName);
    ros::NodeHandle nh;
    const auto q = static_cast<std::uint32_t>(o.queue_size);
    const std::string& p = o.topic_prefix;
    // The node's topics, types, queue sizes and latching, in its order.
    ros::Publisher id = nh.advertise<std_msgs::UInt8>(p + "/id", q);
    ros::Publisher week = nh.advertise<std_msgs::UInt16>(p + "/week", q);
    ros::Publisher tow = nh.advertise<sensor_msgs::TimeReference>(p + "/tow", q);
    ros::Publisher att_euler = nh.advertise<geometry_msgs::PointStamped>(p + "/att_euler", q);
    ros::Publisher att_state = nh.advertise<std_msgs::UInt8>(p + "/att_state", q);
    ros::Publisher rtk_state = nh.advertise<std_msgs::UInt8>(p + "/rtk_state", q);
    ros::Publisher num_sats = nh.advertise<std_msgs::UInt8>(p + "/num_sats", q);
    ros::Publisher imu_calibrated = nh.advertise<std_msgs::Bool>(p + "/imu_calibrated", q);
    ros::Publisher pos = nh.advertise<geometry_msgs::PointStamped>(p + "/pos", q);
    ros::Publisher pos_llh = nh.advertise<geometry_msgs::PointStamped>(p + "/pos_llh", q);
    ros::Publisher pos_xyz = nh.advertise<geometry_msgs::PointStamped>(p + "/pos_xyz", q);
    ros::Publisher vel = nh.advertise<geometry_msgs::Vector3Stamped>(p + "/vel", q);
    ros::Publisher acc = nh.advertise<geometry_msgs::Vector3Stamped>(p + "/acc", q);
    ros::Publisher pos_stddev = nh.advertise<geometry_msgs::PointStamped>(p + "/pos_stddev", q);
    ros::Publisher vel_stddev = nh.advertise<geometry_msgs::PointStamped>(p + "/vel_stddev", q);
    ros::Publisher att_euler_stddev =
        nh.advertise<geometry_msgs::PointStamped>(p + "/att_euler_stddev", q);
    ros::Publisher accuracy = nh.advertise<geometry_msgs::PointStamped>(p + "/accuracy", q);
    ros::Publisher odom;
    ros::Publisher ang_rate;
    ros::Publisher pose_enu;
    ros::Publisher ref_station;
    ros::Publisher path;
    ros::Publisher tf;
    if (o.enable_odom) {
        odom = nh.advertise<nav_msgs::Odometry>(p + "/odom", q);
        ang_rate = nh.advertise<geometry_msgs::Vector3Stamped>(p + "/ang_rate", q);
    }
    if (o.enable_pose) {
        pose_enu = nh.advertise<geometry_msgs::PoseWithCovarianceStamped>(p + "/pose_enu", q);
    }
    if (o.publish_ref_station) {
        ref_station = nh.advertise<geometry_msgs::PointStamped>(p + "/pos_reference_station", q,
                                                                /*latch=*/true);
    }
    if (o.publish_path) {
        // /path and /tf use fixed queue sizes rather than --publisher_queue_size, and they sit
        // outside the topic prefix.
        path = nh.advertise<nav_msgs::Path>("/path", 10);
    }
    if (o.publish_to_tf) {
        tf = nh.advertise<tf2_msgs::TFMessage>("/tf", 100);  // as tf2_ros's broadcaster
    }

    // Prebuilt messages.
    std_msgs::UInt8 m_id;
    std_msgs::UInt16 m_week;
    sensor_msgs::TimeReference m_tow;
    set_header(m_tow.header, "");
    m_tow.source = "orvex tow";
    std_msgs::UInt8 m_state;
    std_msgs::Bool m_bool;
    const geometry_msgs::PointStamped m_world = point("world");
    const geometry_msgs::PointStamped m_map = point("map");
    const geometry_msgs::Vector3Stamped m_vec_map = vector("map");
    const geometry_msgs::Vector3Stamped m_vec_base = vector("base_link");
    geometry_msgs::PoseWithCovarianceStamped m_pose;
    set_header(m_pose.header, "map");
    m_pose.pose.pose.orientation.w = 1.0;
    nav_msgs::Odometry m_odom;
    set_header(m_odom.header, "map");
    m_odom.child_frame_id = "base_link";
    m_odom.pose = m_pose.pose;
    tf2_msgs::TFMessage m_tf;
    m_tf.transforms.resize(1);
    set_header(m_tf.transforms[0].header, "map");
    m_tf.transforms[0].child_frame_id = "base_link";
    m_tf.transforms[0].transform.rotation.w = 1.0;
    std_msgs::Header path_header;
    set_header(path_header, "map");
    std::vector<geometry_msgs::PoseStamped> path_poses;
    geometry_msgs::PoseStamped m_stamped;
    m_stamped.header = path_header;
    m_stamped.pose = m_pose.pose.pose;
    // With a cap, the path's poses are built once as cap identical copies, and publishing only
    // changes how many are sent. With cap 0 the list starts empty and grows by one copy per
    // solution.
    const auto cap = static_cast<std::size_t>(o.path_max_length);
    if (o.publish_path && cap > 0) {
        path_poses.assign(cap, m_stamped);
    }
    std::size_t path_length = 0;

    FrameEnds frames;
    // Publishes every enabled topic once per solution frame, in a fixed order. /odom goes last,
    // stamped with the same time as /tow.
    auto on_solution = [&](double time_of_week) {
        const ros::Time now = ros::Time::now();
        m_tow.header.stamp = now;  // the subscriber matches /odom to /tow by this stamp
        m_tow.time_ref.fromSec(time_of_week);
        id.publish(m_id);
        week.publish(m_week);
        pos.publish(m_map);
        pos_llh.publish(m_world);
        pos_xyz.publish(m_world);
        tow.publish(m_tow);
        att_euler.publish(m_world);
        att_state.publish(m_state);
        rtk_state.publish(m_state);
        num_sats.publish(m_state);
        imu_calibrated.publish(m_bool);
        vel.publish(m_vec_map);
        acc.publish(m_vec_base);
        pos_stddev.publish(m_map);
        vel_stddev.publish(m_map);
        att_euler_stddev.publish(m_world);
        accuracy.publish(m_map);
        if (o.enable_odom) {
            ang_rate.publish(m_vec_map);
        }
        if (o.publish_ref_station) {
            ref_station.publish(m_world);
        }
        if (o.enable_pose) {
            pose_enu.publish(m_pose);
        }
        if (o.publish_to_tf) {
            tf.publish(m_tf);
        }
        if (o.publish_path) {
            if (cap == 0) {
                path_poses.push_back(m_stamped);
            }
            // With a cap, the length climbs by one per solution and then stays: cap 3 gives 1, 2,
            // 3, 3 and so on. Uncapped, it is the list's size.
            path_length = cap == 0 ? path_poses.size() : std::min(path_length + 1, cap);
            // PathView writes the header, the count and the first path_length poses straight from
            // the prebuilt list, without building a nav_msgs::Path.
            path.publish(orvex::bench::PathView{&path_header, &path_poses, path_length});
        }
        if (o.enable_odom) {
            m_odom.header.stamp = now;
            odom.publish(m_odom);
        }
    };

    std::array<std::uint8_t, 1001> buffer{};  // the node's read size
    while (ros::ok()) {
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received == 0) {
            break;  // the host closed the connection
        }
        if (received < 0) {
            // EAGAIN or EWOULDBLOCK comes from the one-second receive timeout, and EINTR from a
            // signal. Both go back to the ros::ok() check, so SIGINT ends the loop; any other
            // error ends it at once.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            break;
        }
        // A read returns whatever has arrived, so a frame cut off at the end of this read is
        // finished by the next call.
        frames.feed(buffer.data(), static_cast<std::size_t>(received), on_solution);
    }
    ::close(fd);
    // Runs whether the loop ended because the host closed the connection, because of an error, or
    // because of SIGINT.
    ros::shutdown();
    return 0;
}
