// The client socket's host names, as "--ip" passes them: resolved at every connection attempt.
// Only names that the hosts file answers or that are refused without asking the resolver are
// used, so that the test sends nothing off this machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "net/client_socket.h"
#include "net/socket_exception.h"

namespace {

// A listening socket on 127.0.0.1 with a free port; connections wait in its backlog.
class Listener {
public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 4) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listener";
        }
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

std::string connect_error(const std::string& host, int port) {
    try {
        orvex::ClientSocket socket(host, port);
    } catch (const orvex::SocketException& e) {
        return e.what();
    }
    return "connected";
}

TEST(HostName, LocalhostIsResolvedAndConnects) {
    const Listener listener;
    EXPECT_EQ(connect_error("localhost", listener.port()), "connected");
    EXPECT_EQ(connect_error("LocalHost", listener.port()), "connected");
    EXPECT_EQ(connect_error("127.0.0.1", listener.port()), "connected");
}

TEST(HostName, NamesThatCannotBeReachedGiveTheConnectFailure) {
    int free_port = 0;
    {
        const Listener closed;
        free_port = closed.port();
    }
    const Listener listener;
    const std::vector<std::pair<std::string, int>> cases{
        {"localhost", free_port},                              // resolves, nobody listens
        {std::string(64, 'a') + ".example", listener.port()},  // label too long for a name
        {"no such host!", listener.port()},
        {"256.0.0.1", listener.port()},
        {"127.0.0.1x", listener.port()},
        {"host..local", listener.port()},
        {"", listener.port()},
    };
    for (const auto& [host, port] : cases) {
        SCOPED_TRACE("\"" + host + "\"");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(connect_error(host, port), orvex::kSocketConnectFailedText);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

}  // namespace
