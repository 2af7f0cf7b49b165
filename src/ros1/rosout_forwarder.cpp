#include "ros1/rosout_forwarder.h"

#include <ros/init.h>
#include <ros/names.h>
#include <ros/poll_manager.h>
#include <ros/publication.h>
#include <ros/serialization.h>
#include <ros/this_node.h>
#include <ros/time.h>
#include <ros/topic_manager.h>

#include <chrono>
#include <csignal>
#include <utility>

namespace orvex {

namespace {

constexpr std::string_view kWarnTag = "[WARN] ";
constexpr std::string_view kErrorTag = "[ERROR] ";
// Longer lines are sent cut short; the console gets them whole.
constexpr std::size_t kMaxLineLength = 4096;
// How often held lines are offered again while the node or the listener of /rosout is missing.
constexpr std::chrono::milliseconds kRetryInterval{50};

// The node's /rosout publication once ROS runs and someone listens, otherwise null. roscpp
// advertises /rosout when it starts and drops it when it shuts down, and it does both on the
// main thread, so the publication is looked up afresh each time.
ros::PublicationPtr listened_rosout() {
    // roscpp's topic manager must not come into being here: one that ROS never started fails
    // an assertion when it is destroyed at exit.
    if (!ros::isStarted() || ros::isShuttingDown()) {
        return nullptr;
    }
    // Reading the advertised topics takes roscpp's lock, so once a topic is there everything
    // ros::init set up (the remappings, the node's name) is visible to this thread too.
    ros::V_string advertised;
    ros::this_node::getAdvertisedTopics(advertised);
    if (advertised.empty()) {
        return nullptr;
    }
    ros::PublicationPtr rosout =
        ros::TopicManager::instance()->lookupPublication(ros::names::resolve("/rosout"));
    if (!rosout || rosout->getNumSubscribers() == 0) {
        return nullptr;
    }
    return rosout;
}

}  // namespace

std::optional<RosoutLine> rosout_line(std::string_view console_line) {
    if (console_line.substr(0, kWarnTag.size()) == kWarnTag) {
        return RosoutLine{rosgraph_msgs::Log::WARN,
                          std::string(console_line.substr(kWarnTag.size()))};
    }
    if (console_line.substr(0, kErrorTag.size()) == kErrorTag) {
        return RosoutLine{rosgraph_msgs::Log::ERROR,
                          std::string(console_line.substr(kErrorTag.size()))};
    }
    return std::nullopt;
}

LineTee::int_type LineTee::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
        return traits_type::not_eof(character);
    }
    if (traits_type::eq_int_type(target_->sputc(traits_type::to_char_type(character)),
                                 traits_type::eof())) {
        return traits_type::eof();
    }
    const char written = traits_type::to_char_type(character);
    take(&written, 1);
    return character;
}

std::streamsize LineTee::xsputn(const char* text, std::streamsize count) {
    const std::streamsize written = target_->sputn(text, count);
    take(text, written);
    return written;
}

int LineTee::sync() { return target_->pubsync(); }

void LineTee::take(const char* text, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) {
        if (text[i] == '\n') {
            on_line_(line_);
            line_.clear();
        } else if (line_.size() < kMaxLineLength) {
            line_.push_back(text[i]);
        }
    }
}

RosoutForwarder::RosoutForwarder(std::ostream& console)
    : tee_(console.rdbuf(), [this](const std::string& line) { hold(line); }), stream_(&tee_) {
    // The sender never takes a stop signal: the main thread's blocking reads and waits must
    // return on it.
    sigset_t all_signals;
    sigset_t previous;
    sigfillset(&all_signals);
    pthread_sigmask(SIG_SETMASK, &all_signals, &previous);
    sender_ = std::thread([this] { send_held(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

RosoutForwarder::~RosoutForwarder() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    sender_.join();
    stream_.flush();
}

void RosoutForwarder::hold(const std::string& line) {
    std::optional<RosoutLine> entry = rosout_line(line);
    if (!entry) {
        return;
    }
    const ros::WallTime printed = ros::WallTime::now();
    rosgraph_msgs::Log log;
    log.header.stamp = ros::Time(printed.sec, printed.nsec);
    log.level = entry->level;
    log.msg = std::move(entry->text);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (held_.size() >= kMaxHeld) {
            return;
        }
        held_.push_back(std::move(log));
    }
    wake_.notify_one();
}

void RosoutForwarder::send_held() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (held_.empty()) {
            wake_.wait(lock);
            continue;
        }
        lock.unlock();
        const ros::PublicationPtr rosout = listened_rosout();
        lock.lock();
        if (!rosout) {
            wake_.wait_for(lock, kRetryInterval);
            continue;
        }
        std::deque<rosgraph_msgs::Log> sending;
        sending.swap(held_);
        lock.unlock();
        ros::V_string topics;
        ros::this_node::getAdvertisedTopics(topics);
        for (rosgraph_msgs::Log& log : sending) {
            log.name = ros::this_node::getName();
            log.topics = topics;
            ros::SerializedMessage message = ros::serialization::serializeMessage(log);
            rosout->publish(message);
        }
        // Wakes ROS's poll thread, which writes the queued messages to the listeners.
        ros::PollManager::instance()->getPollSet().signal();
        lock.lock();
    }
}

}  // namespace orvex
