#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/client_socket.h"
#include "net/socket_data.h"
#include "net/socket_exception.h"

namespace orvex {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

const std::string kLoopback = "127.0.0.1";
constexpr const char* kCreateFailed = "Could not create client socket. \n";
constexpr const char* kConnectFailed = "Could not bind to port. \n";
constexpr const char* kReadFailed = "Could not read from socket. \n";

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Text of the SocketException that action throws; fails the test when it throws none.
std::string socket_error(const std::function<void()>& action) {
    try {
        action();
    } catch (const SocketException& e) {
        return e.what();
    }
    ADD_FAILURE() << "no SocketException";
    return {};
}

std::size_t open_descriptor_count() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

sockaddr_in loopback_address(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A listening TCP socket on an ephemeral port of 127.0.0.1.
class Listener {
public:
    explicit Listener(int backlog = 4, const char* ip = "127.0.0.1", int port = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback_address(port);
        ::inet_aton(ip, &address.sin_addr);
        socklen_t length = sizeof address;
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        if (fd_ == -1 || ::bind(fd_, generic, length) != 0 || ::listen(fd_, backlog) != 0 ||
            ::getsockname(fd_, generic, &length) != 0) {
            throw std::runtime_error(std::string("cannot listen on ") + ip);
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    void close() {
        if (fd_ != -1) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    int fd() const { return fd_; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The host side of one connection: accepts it on its own thread and runs a script on the
// accepted descriptor, which it closes when the script returns. The script may wait on
// test_done, which becomes ready when the peer is destroyed.
class Peer {
public:
    using Script = std::function<void(int connection, const std::shared_future<void>& test_done)>;

    explicit Peer(Script script) {
        std::shared_future<void> test_done = done_.get_future().share();
        thread_ = std::thread([this, script = std::move(script), test_done] {
            const int connection = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (connection == -1) {
                return;
            }
            script(connection, test_done);
            ::close(connection);
        });
    }
    ~Peer() {
        done_.set_value();
        ::shutdown(listener_.fd(), SHUT_RDWR);  // wakes an accept still waiting
        thread_.join();
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    int port() const { return listener_.port(); }

private:
    Listener listener_;
    std::promise<void> done_;
    std::thread thread_;
};

void send_all(int connection, const Bytes& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

Bytes content(const SocketData& data) {
    if (data.size() == 0) {
        return {};
    }
    return {data.data(), data.data() + data.size()};
}

TEST(SocketData, StoreReplacesTheContent) {
    SocketData data;
    EXPECT_EQ(data.size(), 0U);

    Bytes source{1, 2, 3, 4, 5};
    data.store(source.data(), source.size());
    source[0] = 99;  // the buffer holds its own copy
    EXPECT_EQ(content(data), (Bytes{1, 2, 3, 4, 5}));

    const Bytes shorter{7, 8};
    data.store(shorter.data(), shorter.size());
    EXPECT_EQ(content(data), shorter);

    const Bytes longer{10, 11, 12, 13, 14, 15, 16, 17};
    data.store(longer.data(), longer.size());
    EXPECT_EQ(content(data), longer);

    data.store(nullptr, 0);
    EXPECT_EQ(data.size(), 0U);
}

TEST(ClientSocketRead, BurstArrivesInBoundedReadsThatReplaceTheContent) {
    Bytes burst(3000);
    for (std::size_t i = 0; i < burst.size(); ++i) {
        burst[i] = static_cast<std::uint8_t>((i * 7 + 3) % 251);
    }
    Peer peer([&burst](int connection, const std::shared_future<void>& test_done) {
        send_all(connection, burst);
        test_done.wait();
    });

    ClientSocket client(kLoopback, peer.port());
    SocketData data;
    Bytes received;
    int reads = 0;
    while (received.size() < burst.size()) {
        client.read(data);
        ++reads;
        ASSERT_GE(data.size(), 1U);
        ASSERT_LE(data.size(), ClientSocket::kMaxReadSize);
        ASSERT_LE(received.size() + data.size(), burst.size());
        // The buffer holds this read's bytes only, the next slice of the burst.
        const auto slice = burst.begin() + static_cast<std::ptrdiff_t>(received.size());
        ASSERT_TRUE(std::equal(data.data(), data.data() + data.size(), slice)) << "read " << reads;
        received.insert(received.end(), data.data(), data.data() + data.size());
    }
    EXPECT_EQ(received, burst);
    EXPECT_GE(reads, 3);
}

TEST(ClientSocketRead, PeerClosingTheConnectionFailsTheNextRead) {
    const Bytes last{0xB5, 0x62, 0x02};
    Peer peer([&last](int connection, const std::shared_future<void>& /*test_done*/) {
        send_all(connection, last);
    });

    ClientSocket client(kLoopback, peer.port());
    SocketData data;
    client.read(data);
    EXPECT_EQ(content(data), last);
    EXPECT_EQ(socket_error([&] { client.read(data); }), kReadFailed);
}

TEST(ClientSocketRead, SilentPeerFailsTheReadAfterTheReceiveTimeout) {
    Peer peer([](int connection, const std::shared_future<void>& test_done) {
        send_all(connection, Bytes{42});
        test_done.wait();
    });

    ClientSocket client(kLoopback, peer.port());
    SocketData data;
    client.read(data);
    EXPECT_EQ(content(data), Bytes{42});

    const auto start = Clock::now();
    EXPECT_EQ(socket_error([&] { client.read(data); }), kReadFailed);
    const double waited = seconds_since(start);
    EXPECT_GE(waited, 0.5);
    EXPECT_LT(waited, 10.0);
}

TEST(ClientSocketConnect, UnreachableTargetsFailAndLeaveNoDescriptorOpen) {
    int closed_port = 0;
    {
        const Listener gone;
        closed_port = gone.port();
    }
    // A port that wraps round to this live listener must not reach it.
    const Listener live;
    const int wrapping_up = live.port() + 65536;
    const int wrapping_down = live.port() - 65536;

    struct Case {
        std::string host;
        int port;
    };
    const std::vector<Case> cases{
        {kLoopback, closed_port},
        {kLoopback, 0},
        {kLoopback, 70000},
        {kLoopback, -1},
        {kLoopback, wrapping_up},
        {kLoopback, wrapping_down},
        {"", live.port()},
        {"not an address", live.port()},
        {"256.0.0.1", live.port()},
        {"127.0.0.1x", live.port()},
        {std::string("127.0.0.1\0junk", 14), live.port()},
    };

    const std::size_t descriptors_before = open_descriptor_count();
    for (const auto& c : cases) {
        SCOPED_TRACE("host \"" + c.host + "\" port " + std::to_string(c.port));
        const auto start = Clock::now();
        EXPECT_EQ(socket_error([&] { ClientSocket client(c.host, c.port); }), kConnectFailed);
        EXPECT_LT(seconds_since(start), 5.0);
    }
    EXPECT_EQ(open_descriptor_count(), descriptors_before);

    ClientSocket reachable(kLoopback, live.port());  // the live listener itself is reachable
}

// Client descriptors that connect to a full listener and are never used otherwise.
struct Fillers {
    std::vector<int> descriptors;
    Fillers() = default;
    ~Fillers() {
        for (const int fd : descriptors) {
            ::close(fd);
        }
    }
    Fillers(const Fillers&) = delete;
    Fillers& operator=(const Fillers&) = delete;
};

// A listener with backlog 0 whose accept queue is full: Linux drops further SYNs, so a connect
// to it gets no answer at all, as from a host that is down, without leaving this machine.
TEST(ClientSocketConnect, HostThatDoesNotAnswerFailsWithinTheConnectTimeout) {
    const Listener full(0);
    const sockaddr_in address = loopback_address(full.port());
    Fillers fillers;
    for (int i = 0; i < 3; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_NE(filler, -1);
        fillers.descriptors.push_back(filler);
        const int started =
            ::connect(filler, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ASSERT_TRUE(started == 0 || errno == EINPROGRESS);
    }
    // The first filler completes its handshake and occupies the queue; wait for that.
    pollfd first{};
    first.fd = fillers.descriptors.front();
    first.events = POLLOUT;
    ASSERT_EQ(::poll(&first, 1, 5000), 1);

    const std::size_t descriptors_before = open_descriptor_count();
    const auto start = Clock::now();
    EXPECT_EQ(socket_error([&] { ClientSocket client(kLoopback, full.port()); }), kConnectFailed);
    const double waited = seconds_since(start);
    EXPECT_GE(waited, 0.5);  // it did wait: the host did not refuse
    EXPECT_LT(waited, 5.0);
    EXPECT_EQ(open_descriptor_count(), descriptors_before);
}

// A listener with backlog 0 whose accept queue is full: Linux drops further SYNs, so a connect
// to it gets no answer, as from a host that is down.
class SilentHost {
public:
    SilentHost() : listener_(0) {
        const sockaddr_in address = loopback_address(listener_.port());
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int started =
            ::connect(filler_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        pollfd connected{};
        connected.fd = filler_;
        connected.events = POLLOUT;
        if (filler_ == -1 || (started != 0 && errno != EINPROGRESS) ||
            ::poll(&connected, 1, 5000) != 1) {
            throw std::runtime_error("cannot fill the accept queue");
        }
    }
    ~SilentHost() { ::close(filler_); }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;
    int port() const { return listener_.port(); }

private:
    Listener listener_;
    int filler_ = -1;
};

volatile std::sig_atomic_t g_stop = 0;
void on_stop(int /*signal_number*/) { g_stop = 1; }

// Whether a connection waits in the listener's accept queue.
bool has_pending_connection(const Listener& listener) {
    pollfd entry{};
    entry.fd = listener.fd();
    entry.events = POLLIN;
    return ::poll(&entry, 1, 0) == 1;
}

// A host name may stand for several addresses, tried in turn: here 127.0.0.1, silent, then
// 127.0.0.2, which answers on the same port. A stop requested before the attempt or while the
// first address keeps silent ends the attempt: the second address is never tried. The stop
// arrives as a signal, as in the node, without restart of interrupted calls.
TEST(ClientSocketConnect, StopRequestEndsAnAttemptOverSeveralAddresses) {
    struct sigaction action {};
    action.sa_handler = on_stop;
    sigemptyset(&action.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);

    enum class Stop { kNone, kBefore, kDuringTheWait };
    for (const Stop stop : {Stop::kNone, Stop::kBefore, Stop::kDuringTheWait}) {
        SCOPED_TRACE(stop == Stop::kNone     ? "no stop"
                     : stop == Stop::kBefore ? "stop before the attempt"
                                             : "stop while the first address is silent");
        const SilentHost silent;
        const Listener answering(4, "127.0.0.2", silent.port());
        g_stop = stop == Stop::kBefore ? 1 : 0;
        std::atomic<bool> attempting{false};
        std::atomic<bool> done{false};
        const ClientSocket::StopRequested stop_requested = [&attempting] {
            attempting = true;
            return g_stop != 0;
        };
        // Interrupts this thread again and again from the start of the attempt to its end.
        const pthread_t connecting = ::pthread_self();
        std::thread signaller([&] {
            while (stop == Stop::kDuringTheWait && !done) {
                if (attempting) {
                    ::pthread_kill(connecting, SIGUSR1);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::string result;
        try {
            const ClientSocket client(ClientSocket::AddressList{{kLoopback, "127.0.0.2"}},
                                      silent.port(), stop_requested);
            result = "connected";
        } catch (const SocketException& e) {
            result = e.what();
        }
        done = true;
        signaller.join();
        if (stop == Stop::kNone) {
            EXPECT_EQ(result, "connected");
            EXPECT_TRUE(has_pending_connection(answering));
        } else {
            EXPECT_EQ(result, kConnectFailed);
            EXPECT_FALSE(has_pending_connection(answering));
        }
    }
    ::sigaction(SIGUSR1, &saved, nullptr);
}

// Holds the soft limit of open descriptors at a value and restores it on destruction.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

TEST(ClientSocketConnect, NoDescriptorLeftFailsTheCreation) {
    const Listener live;
    std::string error;
    {
        const DescriptorLimit none(0);
        error = socket_error([&] { ClientSocket client(kLoopback, live.port()); });
    }
    EXPECT_EQ(error, kCreateFailed);
}

}  // namespace
}  // namespace orvex
