#pragma once

// Real parts for end-to-end tests: a private rosmaster on a free port, child processes whose
// output is kept, a TCP peer on 127.0.0.1 playing the fusion host, and waiting on conditions
// with deadlines instead of fixed sleeps.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvex::test {

using namespace std::chrono_literals;

// A port on 127.0.0.1 that was free a moment ago.
int free_port();

// Polls cond until it holds or the deadline passes; returns its last value.
bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 20s);

// A child process with its standard output and error gathered into a file.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& log_path,
                 const std::vector<std::string>& extra_env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int signal_number) const;
    // Exit status once ended (128 + signal when killed), or -1 when still running at the
    // deadline.
    int wait(std::chrono::milliseconds timeout = 20s);
    bool running();
    std::string output() const;
    // Waits until the output contains text (count times).
    bool wait_for_output(const std::string& text, int count = 1,
                         std::chrono::milliseconds timeout = 20s) const;

private:
    pid_t pid_ = -1;
    int status_ = -1;
    std::string log_path_;
};

int count_occurrences(const std::string& haystack, const std::string& needle);

// A rosmaster on a free port; sets ROS_MASTER_URI for this process and its children.
class RosMaster {
public:
    RosMaster();
    ~RosMaster();
    void stop();
    void start();
    int port() const { return port_; }
    pid_t pid() const;  // of the running master
    std::string uri() const;

private:
    int port_;
    std::string log_dir_;
    std::unique_ptr<ChildProcess> process_;
};

// A fusion host on 127.0.0.1: accepts one client at a time and sends what it is told to.
class TcpHost {
public:
    TcpHost();
    ~TcpHost();
    int port() const { return port_; }
    // Waits for the node to connect; true once a client is connected.
    bool wait_for_client(std::chrono::milliseconds timeout = 20s);
    bool send(const std::vector<std::uint8_t>& bytes);
    void close_client();
    int connections() const { return connections_.load(); }

private:
    void accept_loop();

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<int> client_fd_{-1};
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
};

// The node's command line in end-to-end tests: the host at 127.0.0.1:port, one second between
// connection attempts and a publisher queue of 1000, then the test's own options.
std::vector<std::string> node_command(const std::string& node_path, int port,
                                      const std::vector<std::string>& extra);

// Path of the temp directory of this test run.
std::string temp_dir();

// A fresh, empty folder of its own under the system's temporary directory, removed with all
// it holds when the object goes.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& name = "orvex");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // path() / name, as a string.
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A new log file in temp_dir() for one child process: "<what>-<n>.log", n counting up.
std::string log_path(const std::string& what);

// The recorded captures beside the repository, from a test's working directory.
inline const std::string kCaptureDir = "../shared/ubx-captures/";

}  // namespace orvex::test
