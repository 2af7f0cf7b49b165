#pragma once

#include <exception>
#include <string>
#include <utility>

namespace orvex {

// Texts carried by SocketException; the connection loop prints them as they are.
inline constexpr const char* kSocketCreateFailedText = "Could not create client socket. \n";
inline constexpr const char* kSocketConnectFailedText = "Could not bind to port. \n";
inline constexpr const char* kSocketReadFailedText = "Could not read from socket. \n";

// The one exception type by which the transport reports every failure.
class SocketException : public std::exception {
public:
    explicit SocketException(std::string message) : message_(std::move(message)) {}

    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace orvex
