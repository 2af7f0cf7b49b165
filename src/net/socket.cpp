#include "net/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "net/socket_exception.h"

namespace orvex {

namespace {

// Waits until a connect in progress on fd has finished, successfully or not; false when it has
// not finished within timeout or a stop is requested. Signals do not extend the wait.
bool wait_until_connected(int fd, std::chrono::milliseconds timeout,
                          const Socket::StopRequested& stop_requested) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    pollfd entry{};
    entry.fd = fd;
    entry.events = POLLOUT;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || (stop_requested && stop_requested())) {
            return false;
        }
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

Socket::~Socket() { close_descriptor(); }

void Socket::close_descriptor() {
    if (fd != -1) {
        ::close(fd);
        fd = -1;
    }
}

void Socket::create() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd == -1) {
        throw SocketException(kSocketCreateFailedText);
    }
    const int reuse_address = 1;
    timeval receive_timeout{};
    receive_timeout.tv_sec = kReceiveTimeout.count();
    receive_timeout.tv_usec = 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse_address, sizeof reuse_address) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive_timeout, sizeof receive_timeout) != 0) {
        close_descriptor();
        throw SocketException(kSocketCreateFailedText);
    }
}

bool Socket::connect(const StopRequested& stop_requested) {
    if (port < 1 || port > 65535) {
        return false;
    }
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_aton accepts the same texts as inet_addr but, unlike it, reports the ones it cannot
    // parse instead of answering with the broadcast address.
    if (host.find('\0') != std::string::npos || ::inet_aton(host.c_str(), &address.sin_addr) == 0) {
        return false;
    }

    // A blocking connect to a host that does not answer would wait for minutes; connect without
    // blocking and give up after kConnectTimeout.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) {
        return false;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) {
            return false;
        }
        if (!wait_until_connected(fd, kConnectTimeout, stop_requested)) {
            return false;
        }
        int error = 0;
        socklen_t error_length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) != 0 || error != 0) {
            return false;
        }
    }
    // Reads block, bounded by the receive timeout.
    return ::fcntl(fd, F_SETFL, flags) != -1;
}

ssize_t Socket::recv(std::uint8_t* buffer, std::size_t capacity) const {
    return ::recv(fd, buffer, capacity, 0);
}

}  // namespace orvex
