#include "net/client_socket.h"

#include <array>
#include <cstdint>

#include "net/socket_exception.h"

namespace orvex {

ClientSocket::ClientSocket(const std::string& remote_host, int remote_port) {
    create();
    port = remote_port;
    host = remote_host;
    if (!connect()) {
        close_descriptor();
        throw SocketException(kSocketConnectFailedText);
    }
}

void ClientSocket::read(SocketData& data) {
    std::array<std::uint8_t, kMaxReadSize> buffer;
    const ssize_t received = recv(buffer.data(), buffer.size());
    if (received <= 0) {
        throw SocketException(kSocketReadFailedText);
    }
    data.store(buffer.data(), static_cast<std::size_t>(received));
}

}  // namespace orvex
