#pragma once

#include <ros/master.h>
#include <ros/this_node.h>

#include <chrono>
#include <optional>
#include <ostream>

#include "ros1/master_probe.h"

namespace orvex {

// Watches the ROS master while the node runs. A master that was restarted knows nothing of the
// node's topics, so subscribers that start later would never find them; a master that did not
// answer for a while may have lost them too. Asks the master for its process id about once a
// second, without blocking the read loop (a master on another machine may become unreachable
// for minutes), and tells what it observed.
class MasterWatch {
public:
    enum class Event {
        kNone,
        kSilent,        // the master stopped answering
        kNewMaster,     // a master with another process id answers
        kAnswersAgain,  // the same master answers again after a silence
    };
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kGiveUpAfter{3};

    MasterWatch()
        : probe_(ros::master::getHost(), static_cast<int>(ros::master::getPort()),
                 ros::this_node::getName(), kGiveUpAfter) {}

    Event check() {
        if (!probe_.busy()) {
            const auto now = Clock::now();
            if (now < next_check_) {
                return Event::kNone;
            }
            next_check_ = now + std::chrono::seconds(1);
            probe_.start();
        }
        const std::optional<MasterPidProbe::Result> result = probe_.poll();
        if (!result) {
            return Event::kNone;
        }
        if (!result->answered) {
            const bool first = !silent_;
            silent_ = true;
            return first ? Event::kSilent : Event::kNone;
        }
        const auto now = Clock::now();
        Event event = Event::kNone;
        if (pid_ >= 0 && result->pid != pid_) {
            event = Event::kNewMaster;
        } else if (silent_) {
            event = Event::kAnswersAgain;
        }
        silent_seconds_ =
            std::chrono::duration_cast<std::chrono::seconds>(now - last_answer_).count();
        previous_pid_ = pid_;
        pid_ = result->pid;
        last_answer_ = now;
        silent_ = false;
        return event;
    }

    int pid() const { return pid_; }
    int previous_pid() const { return previous_pid_; }
    // Whole seconds between the last two answers.
    long silent_seconds() const { return silent_seconds_; }

private:
    MasterPidProbe probe_;
    // The first check, right after the topics were registered, learns which master has them.
    Clock::time_point next_check_ = Clock::now();
    Clock::time_point last_answer_ = Clock::now();  // the registration was answered
    int pid_ = -1;
    int previous_pid_ = -1;
    long silent_seconds_ = 0;
    bool silent_ = false;
};

// Prints what the watch observed; true when the topics must be registered again.
bool report(const MasterWatch& watch, MasterWatch::Event event, std::ostream& out);

// Tells a master that was restarted or silent about every topic this node publishes (the solution
// topics, tf, diagnostics, rosout). The publications themselves and their subscriber connections
// stay as they are, so subscribers that were connected miss nothing and new ones find the node.
void register_publications_again();

// Asks, without blocking the read loop, whether the ROS master answers; at most twice a second.
class MasterAwaiter {
public:
    MasterAwaiter()
        : probe_(ros::master::getHost(), static_cast<int>(ros::master::getPort()),
                 ros::this_node::getName(), kGiveUpAfter) {}

    bool answered() {
        if (!probe_.busy()) {
            const auto now = std::chrono::steady_clock::now();
            if (now < next_try_) {
                return false;
            }
            next_try_ = now + kInterval;
            probe_.start();
        }
        const auto result = probe_.poll();
        return result && result->answered;
    }

private:
    static constexpr std::chrono::milliseconds kGiveUpAfter{1000};
    static constexpr std::chrono::milliseconds kInterval{500};
    MasterPidProbe probe_;
    std::chrono::steady_clock::time_point next_try_{};
};

}  // namespace orvex
