#pragma once

#include <netinet/in.h>

#include <chrono>
#include <optional>
#include <string>

namespace orvex {

// Asks a ROS master for its process id (XML-RPC "getPid") without ever blocking the caller:
// each call to poll() does only what the socket allows at that moment, so that a master that
// cannot be reached (another machine, a network gone) never holds up the solution stream. An
// exchange that has not ended after give_up_after counts as no answer.
class MasterPidProbe {
public:
    using Clock = std::chrono::steady_clock;

    struct Result {
        bool answered = false;  // the master answered with a process id
        int pid = -1;
    };

    MasterPidProbe(std::string host, int port, const std::string& caller_id,
                   std::chrono::milliseconds give_up_after);
    ~MasterPidProbe();
    MasterPidProbe(const MasterPidProbe&) = delete;
    MasterPidProbe& operator=(const MasterPidProbe&) = delete;

    // Starts an exchange unless one is under way.
    void start();
    bool busy() const { return state_ != State::kIdle; }
    // Advances the exchange under way; its result once it has ended, nothing before.
    std::optional<Result> poll();

    // The process id in a getPid response body ([code, status message, pid] with code 1).
    static std::optional<int> pid_from_response(const std::string& body);

private:
    enum class State { kIdle, kConnecting, kSending, kReceiving };

    Result finish(bool answered, int pid = -1);
    bool resolve();

    std::string host_;
    int port_;
    std::string request_;
    std::chrono::milliseconds give_up_after_;
    std::optional<sockaddr_in> address_;  // resolved once, then kept
    State state_ = State::kIdle;
    int fd_ = -1;
    Clock::time_point started_{};
    std::size_t sent_ = 0;
    std::string received_;
};

}  // namespace orvex
