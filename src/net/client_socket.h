#pragma once

#include <cstddef>
#include <string>

#include "net/socket.h"
#include "net/socket_data.h"

namespace orvex {

// TCP client connection to the fusion host; every failure throws SocketException.
class ClientSocket : private Socket {
public:
    // Largest number of bytes one read delivers.
    static constexpr std::size_t kMaxReadSize = 1001;
    // Most addresses of one host name that a connection attempt tries.
    static constexpr std::size_t kMaxAddresses = 4;

    // Connects to remote_host on remote_port, waiting at most Socket::kConnectTimeout per
    // address. remote_host is an IPv4 address text or a host name, resolved to its IPv4
    // addresses (at most kMaxAddresses, tried in turn) on every construction. Throws
    // SocketException with kSocketCreateFailedText, or kSocketConnectFailedText also when the
    // name does not resolve; no descriptor stays open after a throw.
    ClientSocket(const std::string& remote_host, int remote_port);
    ~ClientSocket() override = default;

    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    // One receive of 1 to kMaxReadSize bytes, which replace the content of data. Throws
    // SocketException with kSocketReadFailedText when the receive fails, the peer has closed the
    // connection, or nothing arrives within Socket::kReceiveTimeout; the connection stays open.
    void read(SocketData& data);
};

}  // namespace orvex
