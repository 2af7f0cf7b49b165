#pragma once

#include <rosgraph_msgs/Log.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>

namespace orvex {

// A console line that goes to /rosout as well: its rosgraph_msgs/Log level and its text without
// the tag.
struct RosoutLine {
    rosgraph_msgs::Log::_level_type level = 0;
    std::string text;
};

// "[WARN] text" as WARN and "[ERROR] text" as ERROR; nothing for any other line.
std::optional<RosoutLine> rosout_line(std::string_view console_line);

// A stream buffer that writes everything through to another, unchanged and unbuffered, and
// hands each complete line to `on_line` (without its line end).
class LineTee : public std::streambuf {
public:
    LineTee(std::streambuf* target, std::function<void(const std::string&)> on_line)
        : target_(target), on_line_(std::move(on_line)) {}

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void take(const char* text, std::streamsize count);

    std::streambuf* target_;
    std::function<void(const std::string&)> on_line_;
    std::string line_;
};

// The node's console: what is printed to console() reaches `console` byte for byte, and each
// warning and error line goes to /rosout as well, at its level and under the node's name, as
// ROS's own logging would send it, without printing anything of its own.
//
// The node is a ROS node only while it is connected to the host, and /rosout has a listener
// (the rosout node) only a moment after it starts. Lines are held until both are there and then
// sent in order, stamped with the time they were printed, so that the configuration warnings
// printed before the first connection reach rqt_console and rosout.log too. At most kMaxHeld
// lines wait; further ones are only printed until the held ones are sent.
class RosoutForwarder {
public:
    static constexpr std::size_t kMaxHeld = 200;

    explicit RosoutForwarder(std::ostream& console);
    ~RosoutForwarder();
    RosoutForwarder(const RosoutForwarder&) = delete;
    RosoutForwarder& operator=(const RosoutForwarder&) = delete;
    RosoutForwarder(RosoutForwarder&&) = delete;
    RosoutForwarder& operator=(RosoutForwarder&&) = delete;

    std::ostream& console() { return stream_; }

private:
    void hold(const std::string& line);
    void send_held();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<rosgraph_msgs::Log> held_;
    bool stopping_ = false;
    LineTee tee_;
    std::ostream stream_;
    std::thread sender_;
};

}  // namespace orvex
