#pragma once

#include <cstddef>
#include <string>
#include <vector>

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

    using Socket::StopRequested;

    // IPv4 address texts to try in turn.
    struct AddressList {
        std::vector<std::string> addresses;
    };

    // Connects to remote_host on remote_port, waiting at most Socket::kConnectTimeout per
    // address. remote_host is an IPv4 address text or a host name, resolved to its IPv4
    // addresses (at most kMaxAddresses, tried in turn) on every construction; the lookup itself
    // takes as long as the system resolver does. Once stop_requested (when given) answers true,
    // the attempt ends at once and no further address is tried. Throws SocketException with
    // kSocketCreateFailedText, or kSocketConnectFailedText also when the name does not resolve
    // or a stop was requested; no descriptor stays open after a throw.
    ClientSocket(const std::string& remote_host, int remote_port,
                 const StopRequested& stop_requested = {});
    // The same for addresses already known, connecting to the first of them that answers.
    ClientSocket(const AddressList& list, int remote_port,
                 const StopRequested& stop_requested = {});
    ~ClientSocket() override = default;

    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    // One receive of 1 to kMaxReadSize bytes, which replace the content of data. Throws
    // SocketException with kSocketReadFailedText when the receive fails, the peer has closed the
    // connection, or nothing arrives within Socket::kReceiveTimeout; the connection stays open.
    void read(SocketData& data);
};

}  // namespace orvex
