// The measuring subscriber of the end-to-end benchmarks: subscribes, with tcpNoDelay, to every
// topic that appears on the master, records when each solution's /tow and /odom arrive, and
// samples the CPU time and resident memory of the publishing process at given solutions.
//
//   orvex_bench_subscriber --pid <pid> --rate <hz> --marks <i,j,...> [--prefix <p>]
//       [--start_tow <s>] [--out <file>] [--timeout <s>]
//
// Solution i is the one whose time of week is start_tow + i / rate (the simulated host's grid).
// The first /tow of solution i or later takes the samples of every mark up to i. Ends after the
// last mark, or after --timeout seconds without a new /tow. Output lines:
//   sample <mark> <solution> <cpu ticks, /proc/PID/stat> <cpu ns, schedstat> <rss kB> <steady ns>
//   tow <solution> <steady ns>       odom <solution> <steady ns>
// It is written in C++ rather than Python so that its own receive path adds little and steady
// noise to the latencies; every other topic is taken as raw bytes and never deserialised.

#include <dirent.h>
#include <nav_msgs/Odometry.h>
#include <ros/callback_queue.h>
#include <ros/ros.h>
#include <sensor_msgs/TimeReference.h>
#include <unistd.h>
#include <boost/shared_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace orvex::bench {

// Any message, kept as its byte count: subscribing costs the transport, not deserialising.
struct RawMessage {
    using ConstPtr = boost::shared_ptr<const RawMessage>;
    std::uint32_t size = 0;
};

}  // namespace orvex::bench

namespace ros {
namespace message_traits {
template <>
struct MD5Sum<orvex::bench::RawMessage> {
    static const char* value() { return "*"; }
    static const char* value(const orvex::bench::RawMessage& /*m*/) { return "*"; }
};
template <>
struct DataType<orvex::bench::RawMessage> {
    static const char* value() { return "*"; }
    static const char* value(const orvex::bench::RawMessage& /*m*/) { return "*"; }
};
template <>
struct Definition<orvex::bench::RawMessage> {
    static const char* value() { return ""; }
    static const char* value(const orvex::bench::RawMessage& /*m*/) { return ""; }
};
}  // namespace message_traits
namespace serialization {
template <>
struct Serializer<orvex::bench::RawMessage> {
    template <typename Stream>
    static void read(Stream& stream, orvex::bench::RawMessage& m) {
        m.size = stream.getLength();
    }
    template <typename Stream>
    static void write(Stream& /*stream*/, const orvex::bench::RawMessage& /*m*/) {}
    static std::uint32_t serializedLength(const orvex::bench::RawMessage& m) { return m.size; }
};
}  // namespace serialization
}  // namespace ros

namespace orvex::bench {
namespace {

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Options {
    int pid = 0;
    double rate = 200.0;
    double start_tow = 0.0;
    std::vector<std::int64_t> marks;
    std::string prefix = "/orvex/solution";
    std::string out;
    double timeout = 30.0;
};

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("__", 0) == 0 || arg.find(":=") != std::string::npos) {
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "orvex_bench_subscriber: " << arg << " needs a value\n";
            std::exit(2);
        }
        const std::string value = argv[++i];
        if (arg == "--pid") {
            o.pid = std::stoi(value);
        } else if (arg == "--rate") {
            o.rate = std::stod(value);
        } else if (arg == "--start_tow") {
            o.start_tow = std::stod(value);
        } else if (arg == "--prefix") {
            o.prefix = value;
        } else if (arg == "--out") {
            o.out = value;
        } else if (arg == "--timeout") {
            o.timeout = std::stod(value);
        } else if (arg == "--marks") {
            std::stringstream list(value);
            std::string item;
            while (std::getline(list, item, ',')) {
                o.marks.push_back(std::stoll(item));
            }
            std::sort(o.marks.begin(), o.marks.end());
        } else {
            std::cerr << "orvex_bench_subscriber: unknown option " << arg << '\n';
            std::exit(2);
        }
    }
    if (o.pid <= 0 || o.marks.empty()) {
        std::cerr << "orvex_bench_subscriber: --pid and --marks are required\n";
        std::exit(2);
    }
    return o;
}

// utime + stime of the whole process, in clock ticks.
long long stat_ticks(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');  // the command name may hold blanks
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    // Fields after the name start at field 3 (state); utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index) {
        if (index == 14) {
            utime = std::stoll(field);
        } else if (index == 15) {
            stime = std::stoll(field);
        }
    }
    return utime + stime;
}

// Time on the CPU of every thread of the process, in nanoseconds (schedstat, first field).
long long sched_ns(int pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr) {
        return -1;
    }
    long long total = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        std::ifstream in(dir + "/" + entry->d_name + "/schedstat");
        long long on_cpu = 0;
        if (in >> on_cpu) {
            total += on_cpu;
        }
    }
    closedir(tasks);
    return total;
}

long long rss_kb(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atoll(line.c_str() + 6);
        }
    }
    return -1;
}

class Recorder {
public:
    explicit Recorder(Options options) : o_(std::move(options)) {}

    void on_tow(const sensor_msgs::TimeReference::ConstPtr& m) {
        const std::int64_t now = steady_ns();
        const auto solution = std::llround((m->time_ref.toSec() - o_.start_tow) * o_.rate);
        last_tow_ns_ = now;
        tows_.emplace_back(solution, now);
        solution_by_stamp_[m->header.stamp] = solution;
        while (next_mark_ < o_.marks.size() && solution >= o_.marks[next_mark_]) {
            samples_ << "sample " << o_.marks[next_mark_] << ' ' << solution << ' '
                     << stat_ticks(o_.pid) << ' ' << sched_ns(o_.pid) << ' ' << rss_kb(o_.pid)
                     << ' ' << steady_ns() << '\n';
            ++next_mark_;
        }
        if (next_mark_ == o_.marks.size()) {
            ros::shutdown();
        }
    }

    void on_odom(const nav_msgs::Odometry::ConstPtr& m) {
        odoms_.emplace_back(m->header.stamp, steady_ns());
    }

    void on_raw(const RawMessage::ConstPtr& /*m*/) { ++raw_messages_; }

    // Subscribes to topics that have appeared on the master since the last look.
    void discover(ros::NodeHandle& nh) {
        ros::master::V_TopicInfo topics;
        if (!ros::master::getTopics(topics)) {
            return;
        }
        const ros::TransportHints hints = ros::TransportHints().tcpNoDelay();
        for (const auto& topic : topics) {
            if (subscribed_.count(topic.name) != 0 || topic.name == "/rosout" ||
                topic.name == "/rosout_agg") {
                continue;
            }
            subscribed_.insert(topic.name);
            if (topic.name == o_.prefix + "/tow") {
                subscribers_.push_back(
                    nh.subscribe(topic.name, 10000, &Recorder::on_tow, this, hints));
            } else if (topic.name == o_.prefix + "/odom") {
                subscribers_.push_back(
                    nh.subscribe(topic.name, 10000, &Recorder::on_odom, this, hints));
            } else {
                subscribers_.push_back(
                    nh.subscribe(topic.name, 100, &Recorder::on_raw, this, hints));
            }
        }
    }

    // Once the first mark is taken the topics are known; the master is left alone.
    bool measuring() const { return next_mark_ > 0; }

    bool timed_out() const {
        const std::int64_t since = last_tow_ns_ == 0 ? start_ns_ : last_tow_ns_;
        return static_cast<double>(steady_ns() - since) > o_.timeout * 1e9;
    }

    void write(std::ostream& out) const {
        out << samples_.str();
        for (const auto& [solution, ns] : tows_) {
            out << "tow " << solution << ' ' << ns << '\n';
        }
        for (const auto& [stamp, ns] : odoms_) {
            const auto found = solution_by_stamp_.find(stamp);
            if (found != solution_by_stamp_.end()) {
                out << "odom " << found->second << ' ' << ns << '\n';
            }
        }
        out << "topics " << subscribed_.size() << " raw_messages " << raw_messages_ << '\n';
    }

private:
    Options o_;
    std::int64_t start_ns_ = steady_ns();
    std::int64_t last_tow_ns_ = 0;
    std::size_t next_mark_ = 0;
    std::ostringstream samples_;
    std::vector<std::pair<std::int64_t, std::int64_t>> tows_;
    std::vector<std::pair<ros::Time, std::int64_t>> odoms_;
    std::map<ros::Time, std::int64_t> solution_by_stamp_;
    std::set<std::string> subscribed_;
    std::vector<ros::Subscriber> subscribers_;
    std::uint64_t raw_messages_ = 0;
};

}  // namespace
}  // namespace orvex::bench

int main(int argc, char** argv) {
    using orvex::bench::Recorder;
    const auto options = orvex::bench::parse_options(argc, argv);
    ros::init(argc, argv, "orvex_bench_subscriber", ros::init_options::AnonymousName);
    ros::NodeHandle nh;
    Recorder recorder(options);
    recorder.discover(nh);
    std::cout << "ready" << std::endl;
    ros::WallTime last_look = ros::WallTime::now();
    while (ros::ok()) {
        ros::getGlobalCallbackQueue()->callAvailable(ros::WallDuration(0.05));
        if (!recorder.measuring() && (ros::WallTime::now() - last_look).toSec() > 0.2) {
            recorder.discover(nh);
            last_look = ros::WallTime::now();
        }
        if (recorder.timed_out()) {
            std::cerr << "orvex_bench_subscriber: no /tow for " << options.timeout << " s\n";
            break;
        }
    }
    if (options.out.empty()) {
        recorder.write(std::cout);
    } else {
        std::ofstream out(options.out);
        recorder.write(out);
    }
    return 0;
}
