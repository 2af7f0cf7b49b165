// Long runs of the real node with every option on, fed by the simulated fusion host and watched
// by subscribers in this process: solutions sent against published, reconnections, and the
// node's CPU time and resident memory from start to end. With --memcheck the node runs under
// valgrind memcheck and its error and leak summary decides the outcome.
//
// Usage: orvex_soak [--minutes M] [--count N] [--rate HZ] [--close-after N] [--memcheck]
//                   [--no-path-subscriber]
// Exit status 0 when every valid solution sent was published exactly once (and, with
// --memcheck, memcheck found no invalid access and no definite leak).
#include <geometry_msgs/PoseWithCovarianceStamped.h>
#include <nav_msgs/Odometry.h>
#include <nav_msgs/Path.h>
#include <ros/ros.h>
#include <sensor_msgs/Imu.h>
#include <sensor_msgs/NavSatFix.h>
#include <sensor_msgs/TimeReference.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tow_log.h"
#include "support/harness.h"

namespace orvex::test {
namespace {

// Defaults: a 10-minute run at 200 Hz, with the host never closing the connection.
struct SoakOptions {
    double minutes = 10.0;
    std::uint64_t count = 0;  // solution frames; 0: run for minutes instead
    int rate_hz = 200;
    std::uint64_t close_after = 0;  // host closes every n frames; 0 never
    bool memcheck = false;
    bool path_subscriber = true;  // /path carries up to 10000 poses per message
};

// A value option takes the next word through the value lambda, which also advances i. A missing
// value, an unknown option or a number that std::stod, std::stoull or std::stoi cannot read
// throws, and main turns that into exit status 2.
SoakOptions parse(int argc, char** argv) {
    SoakOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                throw std::invalid_argument(arg + " needs a value");
            }
            return argv[++i];
        };
        if (arg == "--minutes") {
            o.minutes = std::stod(value());
        } else if (arg == "--count") {
            o.count = std::stoull(value());
        } else if (arg == "--rate") {
            o.rate_hz = std::stoi(value());
        } else if (arg == "--close-after") {
            o.close_after = std::stoull(value());
        } else if (arg == "--memcheck") {
            o.memcheck = true;
        } else if (arg == "--no-path-subscriber") {
            o.path_subscriber = false;
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    return o;
}

// Resource use of a process from /proc.
struct Usage {
    double cpu_seconds = 0.0;  // user and system, all threads
    // Taken from the VmRSS line of /proc/<pid>/status, in kB.
    long rss_kib = 0;
};

// The process name in parentheses may contain spaces or ')', so parsing starts after the last ')'
// and skips ") ". If the files cannot be read, for instance after the process has ended, the
// fields stay 0.
Usage usage_of(pid_t pid) {
    Usage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto after_name = text.rfind(')');
    if (after_name != std::string::npos) {
        std::istringstream fields(text.substr(after_name + 2));
        std::vector<std::string> f;
        for (std::string field; fields >> field;) {
            f.push_back(field);
        }
        // Fields 14 and 15 of the file (utime, stime) are 11 and 12 after the name.
        if (f.size() > 12) {
            // Converts clock ticks to seconds; e.g. utime 300 plus stime 50 at 100 ticks per
            // second gives 3.5 s.
            const auto ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
            u.cpu_seconds = (std::stod(f[11]) + std::stod(f[12])) / ticks;
        }
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // The rest, e.g. "   123456 kB", is read by stol, which skips the leading spaces and
            // stops at the space before "kB".
            u.rss_kib = std::stol(line.substr(6));
        }
    }
    return u;
}

// Counts the messages of one topic, whatever their content.
class MessageCounter {
public:
    // The counter is on the heap, so the raw self pointer in the callback stays valid when the
    // unique_ptr is moved into a vector. The subscription is a member and lives exactly as long as
    // the counter, with a queue of 1000.
    template <typename Message>
    static std::unique_ptr<MessageCounter> of(const std::string& topic) {
        auto counter = std::make_unique<MessageCounter>();
        counter->topic_ = topic;
        MessageCounter* self = counter.get();
        counter->sub_ = counter->nh_.subscribe<Message>(
            topic, 1000, [self](const typename Message::ConstPtr&) { ++self->count_; });
        return counter;
    }
    const std::string& topic() const { return topic_; }
    // count_ is atomic because callbacks run on the AsyncSpinner's threads while the main thread
    // reads the count.
    std::uint64_t count() const { return count_.load(); }
    // True once the node's publisher for this topic has been found.
    bool connected() const { return sub_.getNumPublishers() > 0; }

private:
    ros::NodeHandle nh_;
    ros::Subscriber sub_;
    std::string topic_;
    std::atomic<std::uint64_t> count_{0};
};

// The node's options that put every stage to work, as far as this build of the node has them.
std::vector<std::string> every_option(const std::string& help, const std::string& raw_file) {
    const std::vector<std::vector<std::string>> wanted = {
        {"--publisher_queue_size", "1000"},
        {"--use_original_timestamps"},
        {"--enable_odom"},
        {"--enable_pose"},
        {"--remove_pos_offset"},
        {"--publish_to_tf"},
        {"--publish_path"},
        {"--publish_ref_station"},
        {"--publish_navsatfix"},
        {"--publish_imu"},
        {"--publish_diagnostics"},
        {"--use_gnss_time"},
        {"--record_raw", raw_file},
    };
    std::vector<std::string> out;
    for (const auto& option : wanted) {
        if (help.find(option.front() + " ") != std::string::npos ||
            help.find(option.front() + "\t") != std::string::npos) {
            out.insert(out.end(), option.begin(), option.end());
        }
    }
    return out;
}

// Waits up to 30 s for the process, then returns what it wrote to the log file.
std::string run_and_capture(const std::vector<std::string>& argv) {
    const std::string log = temp_dir() + "/help.log";
    ChildProcess p(argv, log);
    p.wait(30s);
    return p.output();
}

// The last line of text that starts with prefix (after any leading "==pid== " of valgrind).
std::string last_line_with(const std::string& text, const std::string& prefix) {
    std::string found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(prefix);
        if (at != std::string::npos) {
            found = line.substr(at);
        }
    }
    return found;
}

void say(const std::string& line) { std::cout << "soak: " << line << std::endl; }

// E.g. 1536 KiB gives "1.5 MiB".
std::string mib(long kib) {
    std::ostringstream s;
    s.setf(std::ios::fixed);
    s.precision(1);
    s << static_cast<double>(kib) / 1024.0 << " MiB";
    return s.str();
}

// Order: ROS master and this listener, the simulated host on a free port, the node's help text and
// command line, the node, the subscribers, then the go signal. After that come sampling until the
// end, stopping the host, waiting for the last messages, stopping the node and comparing what was
// sent with what was published. Setup failures return 2, a failed comparison returns 1.
int soak(const SoakOptions& o) {
    RosMaster master;
    // ros::init takes argc and argv by reference and may change them, so modifiable copies holding
    // only a program name are passed.
    int ros_argc = 1;
    char name[] = "orvex_soak";
    char* ros_argv[] = {name, nullptr};
    ros::init(ros_argc, ros_argv, "orvex_soak_listener",
              ros::init_options::NoSigintHandler | ros::init_options::AnonymousName);
    ros::start();
    ros::AsyncSpinner spinner(2);
    spinner.start();

    const std::string dir = temp_dir();
    const std::string send_log = dir + "/soak-sent.log";
    // Port 0 lets the host pick a free port, which it reports after the "listening on" marker; it
    // gets SIGUSR1 below once everything is connected.
    std::vector<std::string> host_argv = {
        ORVEX_SIM_HOST_PATH,       "--port",        "0",          "--rate",
        std::to_string(o.rate_hz), "--wait-for-go", "--send-log", send_log};
    if (o.count > 0) {
        host_argv.insert(host_argv.end(), {"--count", std::to_string(o.count)});
    }
    if (o.close_after > 0) {
        host_argv.insert(host_argv.end(), {"--close-after", std::to_string(o.close_after)});
    }
    ChildProcess host(host_argv, dir + "/soak-host.log");
    const std::string marker = "listening on 127.0.0.1:";
    if (!host.wait_for_output(marker)) {
        say("the simulated host did not start:\n" + host.output());
        return 2;
    }
    const std::string host_out = host.output();
    // stoi reads the digits after the marker and stops at the first character that is not part of
    // the number.
    const int port = std::stoi(host_out.substr(host_out.find(marker) + marker.size()));

    std::vector<std::string> node_argv;
    const std::string memcheck_log = dir + "/soak-memcheck.log";
    if (o.memcheck) {
        // Only definite leaks are shown and counted as errors, so the ERROR SUMMARY line checked
        // at the end includes them.
        node_argv = {"valgrind",
                     "--tool=memcheck",
                     "--leak-check=full",
                     "--show-leak-kinds=definite",
                     "--errors-for-leak-kinds=definite",
                     "--track-origins=yes",
                     "--num-callers=30",
                     "--log-file=" + memcheck_log};
    }
    // The help text comes from the node binary itself, without valgrind, so the options offered
    // match this build.
    const std::string help = run_and_capture({ORVEX_NODE_PATH, "--help"});
    const std::vector<std::string> options = every_option(help, dir + "/soak-raw.ubx");
    // A reconnection delay of 1 s keeps the gaps short when --close-after makes the host drop the
    // connection.
    node_argv.insert(node_argv.end(),
                     {ORVEX_NODE_PATH, "zorsolution2ros", "--port", std::to_string(port),
                      "--reconnection_delay", "1", "--topic_prefix", "/soak"});
    node_argv.insert(node_argv.end(), options.begin(), options.end());
    std::string command;
    for (const auto& a : node_argv) {
        command += " " + a;
    }
    say("node:" + command);
    ChildProcess node(node_argv, dir + "/soak-node.log");

    TowLog tow("/soak/tow");
    std::vector<std::unique_ptr<MessageCounter>> others;
    others.push_back(MessageCounter::of<nav_msgs::Odometry>("/soak/odom"));
    others.push_back(
        MessageCounter::of<geometry_msgs::PoseWithCovarianceStamped>("/soak/pose_enu"));
    others.push_back(MessageCounter::of<sensor_msgs::Imu>("/soak/imu"));
    others.push_back(MessageCounter::of<sensor_msgs::NavSatFix>("/soak/fix"));
    if (o.path_subscriber) {
        // /path is the only topic counted without the /soak prefix.
        others.push_back(MessageCounter::of<nav_msgs::Path>("/path"));
    }
    const std::string decoding = "Decoding Orvex sensor fusion solution stream";
    // Every subscriber is connected before the host sends, so that each topic can be counted
    // from the first solution on.
    const auto all_connected = [&] {
        return tow.connected() && std::all_of(others.begin(), others.end(),
                                              [](const auto& c) { return c->connected(); });
    };
    // Each wait allows up to 300 s; a node that is not decoding or not fully connected by then
    // ends the run with status 2.
    if (!node.wait_for_output(decoding, 1, 300s) || !wait_for(all_connected, 300s)) {
        say("the node did not come up:\n" + node.output());
        return 2;
    }
    host.signal(SIGUSR1);

    const auto start = std::chrono::steady_clock::now();
    const Usage first = usage_of(node.pid());
    say("start: RSS " + mib(first.rss_kib) + ", CPU time so far " +
        std::to_string(first.cpu_seconds) + " s");
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    long max_rss = first.rss_kib;
    Usage last = first;
    double last_at = 0.0;
    const double duration = o.minutes * 60.0;
    // Ends when the host exits (after --count frames or on its own), when the minutes are up in a
    // run without a count, or when the node has exited.
    while (true) {
        const bool host_done = !host.running();
        if (host_done || (o.count == 0 && elapsed() >= duration) || !node.running()) {
            break;
        }
        std::this_thread::sleep_for(1s);
        if (elapsed() - last_at >= 60.0) {
            const Usage now = usage_of(node.pid());
            max_rss = std::max(max_rss, now.rss_kib);
            // CPU percent over the last interval, e.g. 12 s of CPU in 60 s of wall time gives 20
            // %.
            const double cpu = 100.0 * (now.cpu_seconds - last.cpu_seconds) / (elapsed() - last_at);
            say("t=" + std::to_string(static_cast<int>(elapsed())) + " s: published " +
                std::to_string(tow.count()) + ", RSS " + mib(now.rss_kib) + ", CPU " +
                std::to_string(cpu) + " %");
            last = now;
            last_at = elapsed();
        }
    }
    // Sampled before the host is stopped, so the last figures cover the run itself.
    const Usage end = usage_of(node.pid());
    max_rss = std::max(max_rss, end.rss_kib);
    const double wall = elapsed();

    host.signal(SIGTERM);
    host.wait(60s);
    // The send log is read only after the host has exited.
    const std::vector<TowKey> sent = read_send_log(send_log);
    const std::size_t expected = sent.size();
    tow.settle(expected, 10s, 1s, 600s);
    node.signal(SIGTERM);
    const int node_status = node.wait(600s);

    const std::vector<TowKey> published = tow.keys();
    // Sets give the distinct keys, so duplicate keys in the send log collapse before lost and
    // invented are counted.
    const std::set<std::int64_t> sent_set(sent.begin(), sent.end());
    const std::set<std::int64_t> published_set(published.begin(), published.end());
    std::size_t lost = 0;
    std::size_t invented = 0;
    for (const auto k : sent_set) {
        lost += published_set.count(k) == 0 ? 1 : 0;
    }
    for (const auto k : published_set) {
        invented += sent_set.count(k) == 0 ? 1 : 0;
    }
    // E.g. 1002 published keys with 1000 distinct ones give 2 duplicates.
    const std::size_t duplicated = published.size() - published_set.size();
    const std::string host_final = host.output();
    const std::string node_final = node.output();
    // Every connection after the first is counted as a reconnection.
    const int connections = count_occurrences(host_final, " accepted from ");

    say("duration " + std::to_string(wall) + " s at " + std::to_string(o.rate_hz) + " Hz");
    say("host: " + last_line_with(host_final, "totals: "));
    say("solutions sent " + std::to_string(sent.size()) + ", published " +
        std::to_string(published.size()) + ", lost " + std::to_string(lost) + ", invented " +
        std::to_string(invented) + ", duplicated " + std::to_string(duplicated));
    std::string other_counts;
    for (const auto& c : others) {
        other_counts += " " + c->topic() + " " + std::to_string(c->count());
    }
    say("also received:" + other_counts);
    say("reconnections " + std::to_string(connections - 1) + " (host connections " +
        std::to_string(connections) + ", node connection attempts " +
        std::to_string(count_occurrences(node_final, "TCP client connecting...")) + ")");
    // Average over the whole run: CPU time used since the first sample, divided by wall time.
    say("node CPU " + std::to_string(100.0 * (end.cpu_seconds - first.cpu_seconds) / wall) +
        " % of one core on average");
    say("node RSS start " + mib(first.rss_kib) + ", end " + mib(end.rss_kib) + ", max sampled " +
        mib(max_rss));
    say("node exit status " + std::to_string(node_status));

    // Without --memcheck, these counts and the node's exit status alone decide.
    bool ok = lost == 0 && invented == 0 && duplicated == 0 && node_status == 0;
    if (o.memcheck) {
        std::ifstream in(memcheck_log);
        std::stringstream text;
        text << in.rdbuf();
        const std::string log = text.str();
        const std::string errors = last_line_with(log, "ERROR SUMMARY: ");
        const std::string definite = last_line_with(log, "definitely lost: ");
        say("memcheck " + errors);
        say("memcheck " + (definite.empty() ? std::string("definitely lost: none") : definite));
        say("memcheck log " + memcheck_log);
        // Only the error count decides; the definitely-lost line is just printed.
        ok = ok && errors.rfind("ERROR SUMMARY: 0 errors", 0) == 0;
    }
    say(ok ? "PASS" : "FAIL");
    // The raw recording is removed, while the other logs stay in the temporary folder.
    std::remove((dir + "/soak-raw.ubx").c_str());
    spinner.stop();
    ros::shutdown();
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace orvex::test

// An exception from parse or soak is printed and gives exit status 2, the same as a failed setup.
int main(int argc, char** argv) {
    try {
        return orvex::test::soak(orvex::test::parse(argc, argv));
    } catch (const std::exception& e) {
        std::cerr << "orvex_soak: " << e.what() << std::endl;
        return 2;
    }
}
