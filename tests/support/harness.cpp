/*
 * Supplies the parts of end-to-end tests: a forked child whose output lands in a log file, a
 * rosmaster on a port found free, a loopback TCP server that sends bytes to its one client,
 * temporary folders, and a polling wait with a deadline. RosMaster runs its process through
 * ChildProcess and polls its port with wait_for, on which ChildProcess's own waits are built as
 * well. TcpHost shares its client descriptor between its accept thread and the test thread through
 * atomics.
 */
#include "support/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace orvex::test {

std::vector<std::string> node_command(const std::string& node_path, int port,
                                      const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {
        node_path, "zorsolution2ros",        "--port", std::to_string(port), "--reconnection_delay",
        "1",       "--publisher_queue_size", "1000"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

std::string temp_dir() {
    // Created on the first call and shared by every later call in the process; nothing here
    // removes it. mkdtemp rewrites the XXXXXX in place, so the pattern string itself is the path.
    static const std::string dir = [] {
        std::string pattern = "/tmp/orvex-test-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        return pattern;
    }();
    return dir;
}

TemporaryFolder::TemporaryFolder(const std::string& name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

// The error_code overload keeps the destructor from throwing when removal fails.
TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string log_path(const std::string& what) {
    // One counter serves all names: log_path("a") then log_path("b") give a-1.log and b-2.log.
    static int index = 0;
    return temp_dir() + "/" + what + "-" + std::to_string(++index) + ".log";
}

// Binding port 0 lets the kernel choose a port, which is read back before the socket is closed, so
// another process could take it before the caller binds.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("free_port: bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Checks cond every 10 ms; once past the deadline it is evaluated once more, so a condition
    // that has just become true still counts.
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return cond();
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

int count_occurrences(const std::string& haystack, const std::string& needle) {
    int count = 0;
    // Matches do not overlap: "aaaa" holds "aa" twice, at 0 and 2.
    for (auto at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& log_path,
                           const std::vector<std::string>& extra_env)
    : log_path_(log_path) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    pid_ = ::fork();
    // In the child: its own process group lets running() and the destructor kill it together with
    // whatever it started, through -pid. Output and error share the log file, which is truncated
    // first, and stdin reads /dev/null. putenv changes only the child's copy of the environment.
    if (pid_ == 0) {
        ::setpgid(0, 0);
        const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        ::dup2(null_fd, STDIN_FILENO);
        for (const auto& e : extra_env) {
            ::putenv(const_cast<char*>(e.c_str()));
        }
        ::execvp(args[0], args.data());
        // Reached only when exec fails; _Exit skips the destructors and atexit handlers copied
        // from the test process, and 127 becomes the exit status.
        std::_Exit(127);
    }
}

ChildProcess::~ChildProcess() {
    // Only a child not yet reaped is killed, its group first and then the pid itself, and it is
    // then reaped.
    if (pid_ > 0 && status_ < 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void ChildProcess::signal(int signal_number) const { ::kill(pid_, signal_number); }

bool ChildProcess::running() {
    if (status_ >= 0) {
        return false;
    }
    int status = 0;
    // WNOHANG returns at once. Once the child is reaped, its status is cached and later calls
    // return false without waitpid. A death by signal maps to 128 + signal, so SIGKILL (9) gives
    // 137.
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        ::kill(-pid_, SIGKILL);  // anything the child left in its group
        return false;
    }
    return true;
}

int ChildProcess::wait(std::chrono::milliseconds timeout) {
    // The wait_for result is ignored; status_ stays -1 if the child outlives the timeout.
    wait_for([this] { return !running(); }, timeout);
    return status_;
}

std::string ChildProcess::output() const {
    // Rereads the whole log on each call, so wait_for_output scans the file afresh every 10 ms.
    std::ifstream in(log_path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool ChildProcess::wait_for_output(const std::string& text, int count,
                                   std::chrono::milliseconds timeout) const {
    return wait_for([&] { return count_occurrences(output(), text) >= count; }, timeout);
}

// port_ is initialized before log_dir_ by declaration order, and uri() relies on it. The variables
// are set before start so the master and every later child inherit them.
RosMaster::RosMaster() : port_(free_port()), log_dir_(temp_dir()) {
    ::setenv("ROS_MASTER_URI", uri().c_str(), 1);
    ::setenv("ROS_HOME", log_dir_.c_str(), 1);
    ::setenv("ROS_LOG_DIR", log_dir_.c_str(), 1);
    ::setenv("ROS_IP", "127.0.0.1", 1);
    start();
}

RosMaster::~RosMaster() { stop(); }

pid_t RosMaster::pid() const { return process_ ? process_->pid() : -1; }

std::string RosMaster::uri() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

// The log name depends only on the port, so a restart truncates the earlier log. Each readiness
// attempt opens a fresh socket. If the constructor throws here, destroying process_ still kills
// the child.
void RosMaster::start() {
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"rosmaster", "--core", "-p", std::to_string(port_)},
        log_dir_ + "/rosmaster-" + std::to_string(port_) + ".log");
    // Ready once its XML-RPC port accepts connections.
    const bool up = wait_for(
        [this] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            addr.sin_port = htons(static_cast<std::uint16_t>(port_));
            const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            return ok;
        },
        60s);
    if (!up) {
        throw std::runtime_error("rosmaster did not come up");
    }
}

void RosMaster::stop() {
    if (process_) {
        // SIGTERM: a master started from a script may have SIGINT ignored.
        process_->signal(SIGTERM);
        // wait returns -1 while the master still runs, which leads to SIGKILL; resetting process_
        // afterwards kills its group if it was never reaped.
        if (process_->wait(10s) < 0) {
            process_->signal(SIGKILL);
            process_->wait(10s);
        }
        process_.reset();
    }
}

// The acceptor thread starts last, once the listening socket is bound and port_ is known.
TcpHost::TcpHost() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("TcpHost: bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(listen_fd_, 4);
    acceptor_ = std::thread([this] { accept_loop(); });
}

TcpHost::~TcpHost() {
    // shutdown wakes the acceptor, which sees stopping_ within one 50 ms poll; joining before
    // closing keeps the thread away from closed descriptors.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    close_client();
    ::close(listen_fd_);
}

// A new connection replaces the current client and closes its socket, so sends always go to the
// latest client; connections_ counts each accepted connection. TCP_NODELAY makes small writes go
// out at once.
void TcpHost::accept_loop() {
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int old = client_fd_.exchange(fd);
        if (old >= 0) {
            ::close(old);
        }
        ++connections_;
    }
}

bool TcpHost::wait_for_client(std::chrono::milliseconds timeout) {
    // True as soon as any client is connected, including one that connected before this call.
    return wait_for([this] { return client_fd_.load() >= 0; }, timeout);
}

bool TcpHost::send(const std::vector<std::uint8_t>& bytes) {
    const int fd = client_fd_.load();
    if (fd < 0) {
        return false;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test; partial sends loop until every byte is out. An empty vector returns
        // true without sending.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void TcpHost::close_client() {
    // exchange hands the descriptor to exactly one closer, even if the acceptor swaps in a new
    // client at the same moment.
    const int fd = client_fd_.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace orvex::test
