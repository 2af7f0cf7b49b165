/*
 * Runs one XML-RPC getPid exchange with a ROS master over a non-blocking IPv4 socket, as a small
 * state machine. start() resolves the address once, opens the socket and begins connecting. Each
 * poll() then advances connecting, sending and receiving as far as the socket allows, and finish()
 * closes the socket and returns to idle. The answer is complete when the master closes the
 * connection, and pid_from_response() checks it before a process id is reported.
 */
#include "ros1/master_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace orvex {

namespace {

// Integers of an XML-RPC response in document order (<int> and <i4> values).
std::vector<long> integers_in(const std::string& body) {
    // Scans from the previous value onward for whichever of the two tags comes first. std::min
    // works because npos, returned for a missing tag, is the largest size_t, so when both tags are
    // missing the loop ends.
    std::vector<long> values;
    std::size_t at = 0;
    while (true) {
        const std::size_t int_tag = body.find("<int>", at);
        const std::size_t i4_tag = body.find("<i4>", at);
        const std::size_t tag = std::min(int_tag, i4_tag);
        if (tag == std::string::npos) {
            break;
        }
        // Skips the tag itself: five characters for <int>, four for <i4>. The value runs to the
        // next '<', so <int>42</int> yields the text 42.
        const std::size_t begin = tag + (tag == int_tag ? 5 : 4);
        const std::size_t end = body.find('<', begin);
        if (end == std::string::npos) {
            break;
        }
        const std::string text = body.substr(begin, end - begin);
        char* rest = nullptr;
        errno = 0;
        const long value = std::strtol(text.c_str(), &rest, 10);
        // Empty text, trailing characters or an overflowing number drop that value without
        // stopping the scan.
        if (!text.empty() && *rest == '\0' && errno == 0) {
            values.push_back(value);
        }
        at = end;
    }
    return values;
}

}  // namespace

MasterPidProbe::MasterPidProbe(std::string host, int port, const std::string& caller_id,
                               std::chrono::milliseconds give_up_after)
    : host_(std::move(host)), port_(port), give_up_after_(give_up_after) {
    const std::string body =
        "<?xml version=\"1.0\"?>\r\n<methodCall><methodName>getPid</methodName><params><param>"
        "<value><string>" +
        caller_id + "</string></value></param></params></methodCall>\r\n";
    // HTTP/1.0: the master closes the connection after its answer.
    request_ = "POST /RPC2 HTTP/1.0\r\nHost: " + host_ + ":" + std::to_string(port_) +
               "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
}

MasterPidProbe::~MasterPidProbe() {
    if (fd_ != -1) {
        ::close(fd_);
    }
}

bool MasterPidProbe::resolve() {
    if (address_) {
        return true;
    }
    if (port_ < 1 || port_ > 65535) {
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Only the first IPv4 result is kept; a failed lookup leaves address_ empty, so the next
    // start() tries again.
    if (::getaddrinfo(host_.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        return false;
    }
    sockaddr_in address{};
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    address_ = address;
    return true;
}

void MasterPidProbe::start() {
    if (busy()) {
        return;
    }
    started_ = Clock::now();
    sent_ = 0;
    received_.clear();
    state_ = State::kConnecting;
    fd_ = -1;
    if (!resolve()) {
        return;  // poll() reports no answer
    }
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ == -1) {
        return;
    }
    // On a non-blocking socket, connect normally returns EINPROGRESS and completes later. An
    // immediate success skips straight to sending, and any other error closes the socket, so the
    // next poll() ends the exchange as no answer.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&*address_), sizeof *address_) == 0) {
        state_ = State::kSending;
    } else if (errno != EINPROGRESS) {
        ::close(fd_);
        fd_ = -1;
    }
}

MasterPidProbe::Result MasterPidProbe::finish(bool answered, int pid) {
    if (fd_ != -1) {
        ::close(fd_);
        fd_ = -1;
    }
    state_ = State::kIdle;
    return Result{answered, pid};
}

std::optional<MasterPidProbe::Result> MasterPidProbe::poll() {
    if (state_ == State::kIdle) {
        return std::nullopt;
    }
    if (fd_ == -1) {
        return finish(false);
    }
    if (state_ == State::kConnecting) {
        // A zero timeout only checks: writability means the connect has ended, and SO_ERROR tells
        // whether it succeeded. If the socket is not yet writable, the deadline check below still
        // runs.
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 0) == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
                return finish(false);
            }
            state_ = State::kSending;
        }
    }
    if (state_ == State::kSending) {
        // Sends what the socket takes now, keeping the offset in sent_ across calls; MSG_NOSIGNAL
        // keeps a closed connection from raising SIGPIPE.
        const ssize_t n =
            ::send(fd_, request_.data() + sent_, request_.size() - sent_, MSG_NOSIGNAL);
        if (n > 0) {
            sent_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return finish(false);
        }
        if (sent_ == request_.size()) {
            state_ = State::kReceiving;
        }
    }
    if (state_ == State::kReceiving) {
        char buffer[4096];
        // Reads until the socket would block, so one call collects all data that has already
        // arrived.
        while (true) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                received_.append(buffer, static_cast<std::size_t>(n));
                if (received_.size() > 65536) {
                    return finish(false);  // no getPid answer is this long
                }
                continue;
            }
            if (n == 0) {  // the whole answer is in
                const std::size_t body = received_.find("\r\n\r\n");
                // Needs an HTTP/1.x status line containing 200 and a blank line; the XML body
                // starts four characters past that blank line.
                const bool ok = received_.rfind("HTTP/1.", 0) == 0 &&
                                received_.find(" 200 ") != std::string::npos &&
                                body != std::string::npos;
                const std::optional<int> pid =
                    ok ? pid_from_response(received_.substr(body + 4)) : std::nullopt;
                return pid ? finish(true, *pid) : finish(false);
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return finish(false);
            }
            break;
        }
    }
    // Any stage still waiting ends here once give_up_after has passed since start().
    if (Clock::now() - started_ >= give_up_after_) {
        return finish(false);
    }
    return std::nullopt;
}

std::optional<int> MasterPidProbe::pid_from_response(const std::string& body) {
    if (body.find("<methodResponse>") == std::string::npos ||
        body.find("<fault>") != std::string::npos) {
        return std::nullopt;
    }
    const std::vector<long> values = integers_in(body);
    // Exactly two integers are expected, the code 1 and the pid, because the status message is a
    // string. For example, [1, "", 4321] gives 4321, while a code of -1 or a third integer gives
    // nothing.
    if (values.size() != 2 || values[0] != 1 || values[1] <= 0 || values[1] > 0x7FFFFFFF) {
        return std::nullopt;
    }
    return static_cast<int>(values[1]);
}

}  // namespace orvex
