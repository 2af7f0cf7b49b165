#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvex {

// Owner of one IPv4 TCP descriptor, closed on destruction; the operations the client needs.
class Socket {
public:
    // Asked while a connection attempt waits; true ends the attempt at once (a stop signal).
    using StopRequested = std::function<bool()>;

    // How long connect waits for the host to answer.
    static constexpr std::chrono::milliseconds kConnectTimeout{750};
    // How long a receive waits for the first byte.
    static constexpr std::chrono::seconds kReceiveTimeout{1};

    virtual ~Socket();

    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

protected:
    Socket() = default;

    // Opens a blocking, close-on-exec descriptor with the receive timeout; throws
    // SocketException with kSocketCreateFailedText and leaves no descriptor open on failure.
    void create();
    // Connects to host and port, waiting at most kConnectTimeout; false when the port is outside
    // 1..65535, host is no IPv4 address text, the host refuses or does not answer in time, or
    // stop_requested (when given) answers true during the wait, checked again whenever a signal
    // interrupts it. Leaves the descriptor blocking again on success.
    bool connect(const StopRequested& stop_requested = {});
    // One receive of up to capacity bytes: the count, 0 when the peer has closed the connection,
    // -1 on an error or when nothing arrived within kReceiveTimeout.
    ssize_t recv(std::uint8_t* buffer, std::size_t capacity) const;
    // Closes the descriptor if there is one.
    void close_descriptor();

    int fd = -1;
    int port = 6001;
    std::string host;       // IPv4 address in dotted form
    sockaddr_in address{};  // peer address built by connect
};

}  // namespace orvex
