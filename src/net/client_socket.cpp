#include "net/client_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "net/socket_exception.h"

namespace orvex {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether text can be a host name: dot-separated labels of 1 to 63 letters, digits, '-' or
// '_', at most 253 characters, an optional final dot, and a last label that begins with a
// letter. Texts that cannot (blanks, a mistyped address such as 256.0.0.1 or 127.0.0.1x) are
// refused here, without asking the resolver.
bool looks_like_host_name(std::string_view text) {
    if (!text.empty() && text.back() == '.') {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > 253) {
        return false;
    }
    std::size_t label_start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            const std::size_t length = i - label_start;
            if (length == 0 || length > 63) {
                return false;
            }
            label_start = i + 1;
        } else if (!is_letter(text[i]) && !is_digit(text[i]) && text[i] != '-' && text[i] != '_') {
            return false;
        }
    }
    const std::size_t last_dot = text.rfind('.');
    return is_letter(text[last_dot == std::string_view::npos ? 0 : last_dot + 1]);
}

// The IPv4 addresses to try for remote_host, in dotted form: the text itself when it is an
// address (so that every form inet_aton takes keeps working unchanged), otherwise the addresses
// the resolver gives for the name, without repeats; none when the name does not resolve.
std::vector<std::string> addresses_of(const std::string& remote_host) {
    in_addr parsed{};
    if (remote_host.find('\0') != std::string::npos) {
        return {};
    }
    if (::inet_aton(remote_host.c_str(), &parsed) != 0) {
        return {remote_host};
    }
    if (!looks_like_host_name(remote_host)) {
        return {};
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(remote_host.c_str(), nullptr, &hints, &found) != 0) {
        return {};
    }
    std::vector<std::string> addresses;
    for (const addrinfo* entry = found;
         entry != nullptr && addresses.size() < ClientSocket::kMaxAddresses;
         entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) {
            continue;
        }
        std::array<char, INET_ADDRSTRLEN> text{};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text.data(), text.size()) != nullptr &&
            std::find(addresses.begin(), addresses.end(), text.data()) == addresses.end()) {
            addresses.emplace_back(text.data());
        }
    }
    ::freeaddrinfo(found);
    return addresses;
}

}  // namespace

ClientSocket::ClientSocket(const std::string& remote_host, int remote_port,
                           const StopRequested& stop_requested)
    : ClientSocket(AddressList{addresses_of(remote_host)}, remote_port, stop_requested) {}

ClientSocket::ClientSocket(const AddressList& list, int remote_port,
                           const StopRequested& stop_requested) {
    port = remote_port;
    for (const std::string& address : list.addresses) {
        if (stop_requested && stop_requested()) {
            break;
        }
        create();
        host = address;
        if (connect(stop_requested)) {
            return;
        }
        close_descriptor();
    }
    throw SocketException(kSocketConnectFailedText);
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
