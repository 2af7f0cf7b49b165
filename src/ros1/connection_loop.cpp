#include "ros1/connection_loop.h"

#include <ros/master.h>
#include <ros/names.h>
#include <ros/poll_manager.h>
#include <ros/ros.h>
#include <ros/this_node.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/host_connection.h"
#include "link/link_diagnostics.h"
#include "ros1/diagnostics_publisher.h"
#include "ros1/master_watch.h"
#include "ros1/publishers.h"
#include "ros1/raw_recorder.h"
#include "ros1/ros1_message_traits.h"
#include "ros1/ros_solution_sink.h"
#include "ros1/stop_signal.h"
#include "ros1/topic_registry.h"
#include "settings/console_text.h"
#include "solution/fan_out_sink.h"
#include "solution/receive_pipeline.h"
#include "solution/solution_publisher.h"

namespace orvex {

namespace {

constexpr const char* kNodeName = "orvex_solution2ros";
// Leads the diagnostics status name unless the node is given a name of its own.
constexpr const char* kDiagnosticsOwner = "orvex_ros_adapter";

// What leads the diagnostics status name: the node's name when it was given one ("__name:=",
// as roslaunch does), otherwise a fixed one, never the anonymous node name that changes on
// every run; resolved in the node's namespace, without the leading '/' (as diagnostic_updater
// writes it). ROS must be initialised.
std::string diagnostics_owner(int argc, char** argv) {
    std::string name = ros::names::append(ros::this_node::getNamespace(), kDiagnosticsOwner);
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]).rfind("__name:=", 0) == 0) {
            name = ros::this_node::getName();
        }
    }
    return name.substr(name.rfind('/', 0) == 0 ? 1 : 0);
}

// Starts ROS's client library (ros::init), and once per process makes sure that a stop
// signal reaches it: roscpp forgets a shutdown requested before it starts, so a signal that
// arrives between here and the end of ros::start would be lost and the node would wait for a
// missing master for ever. ROS's own poll thread, which runs while ros::start waits for the
// master, asks again for as long as a stop signal is pending. ros::shutdown disconnects every
// listener of the poll thread, so the listener is attached again whenever ROS starts anew (from
// the second connection on).
void init_ros(int& argc, char** argv, std::uint32_t options) {
    ros::init(argc, argv, kNodeName, options);
    static boost::signals2::connection listener;
    if (!listener.connected()) {
        listener = ros::PollManager::instance()->addPollThreadListener([] {
            if (g_stop_signal != 0) {
                ros::requestShutdown();
            }
        });
    }
}

int stop(std::ostream& out) {
    if (g_stop_by_ros_sigint == 0) {
        out << text::kCleaningUp;
    }
    out.flush();
    std::fflush(stdout);
    return 0;
}

// The ROS 1 end while ROS 1 may not run yet: with a second end (--ros2), the node does not wait
// for the ROS master before it publishes there; ROS 1 joins once the master answers, and until
// then its end gets nothing. The receive time is then the other end's (both the wall clock).
class Ros1Gate final : public SolutionSink {
public:
    Ros1Gate(SolutionSink& ros1, SolutionSink& other) : ros1_(ros1), other_(other) {}

    void open(bool is_open) { open_ = is_open; }
    bool is_open() const { return open_; }

    std::optional<msg::Time> receive_time() override {
        return open_ ? ros1_.receive_time() : other_.receive_time();
    }
    void begin_solution(const SolutionRecord& record, const msg::Time& stamp) override {
        if (open_) {
            ros1_.begin_solution(record, stamp);
        }
    }
    void write(const TopicSpec& topic, const msg::Time& stamp, const MessageRef& message) override {
        if (open_) {
            ros1_.write(topic, stamp, message);
        }
    }

private:
    SolutionSink& ros1_;
    SolutionSink& other_;
    bool open_ = true;
};

}  // namespace

int run_connection_loop(int& argc, char** argv, const Settings& settings,
                        const std::vector<std::string>& topic_names, std::ostream& out,
                        SolutionSink* also, const DiagnosticsOutput& also_diagnostics) {
    // The publisher objects are released before ROS and the process wind down, whichever way
    // the loop ends.
    struct ReleasePublishers {
        ~ReleasePublishers() { g_publishers = TopicPublishers{}; }
    } release_publishers;
    // Live for the whole run: the initial position, the path, the tf broadcaster and the frame
    // counts survive reconnections.
    RosSolutionSink sink;
    std::optional<Ros1Gate> gate;
    std::optional<FanOutSink> both;
    if (also != nullptr) {
        gate.emplace(sink, *also);
        both.emplace(std::vector<SolutionSink*>{&*gate, also});
    }
    SolutionPublisher solution(settings, out, both ? static_cast<SolutionSink&>(*both) : sink);
    ReceivePipeline pipeline(solution);

    std::unique_ptr<RawRecorder> recorder;
    if (!settings.record_raw.empty()) {
        recorder = std::make_unique<RawRecorder>(settings.record_raw, out);
    }

    // With diagnostics, ROS runs from before the first connection to the end, so that a host
    // that cannot be reached is reported too; the per-connection ros::init below then changes
    // nothing and the topics are advertised anew on every connection as usual.
    std::unique_ptr<DiagnosticsPublisher> ros1_diagnostics;
    std::unique_ptr<LinkDiagnostics> diagnostics;
    std::optional<MasterAwaiter> awaiting_diagnostics_master;
    if (settings.publish_diagnostics) {
        // ROS starts here and waits for a master: the program's stop handler keeps SIGINT, so
        // that Ctrl-C ends the node while it waits. ROS stays started from now on, so the
        // per-connection ros::init below does not install ROS's handler either.
        const int full_argc = argc;  // ros::init moves the remapping arguments behind argc
        init_ros(argc, argv, ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);
        if (also != nullptr) {
            // With a second end, /diagnostics goes out there at once; ROS 1 starts and joins
            // once its master answers (the tick below), stamped with the wall clock until then,
            // as ROS 1's clock is without simulated time.
            std::vector<DiagnosticsOutput> outputs{
                [&ros1_diagnostics](const msg::DiagnosticArray& m) {
                    if (ros1_diagnostics) {
                        ros1_diagnostics->publish(m);
                    }
                },
                also_diagnostics};
            diagnostics = std::make_unique<LinkDiagnostics>(
                settings, diagnostics_owner(full_argc, argv),
                [] {
                    if (ros::isStarted()) {
                        return from_ros_time(ros::Time::now());
                    }
                    return msg::wall_clock_now();
                },
                std::move(outputs));
            diagnostics->start(LinkDiagnostics::Clock::now());
            awaiting_diagnostics_master.emplace();
        } else if (ros1_diagnostics = std::make_unique<DiagnosticsPublisher>();
                   ros1_diagnostics->advertised()) {
            // One message to both ends, stamped with the ROS 1 clock.
            std::vector<DiagnosticsOutput> outputs{
                [publisher = ros1_diagnostics.get()](const msg::DiagnosticArray& m) {
                    publisher->publish(m);
                },
                also_diagnostics};
            diagnostics = std::make_unique<LinkDiagnostics>(
                settings, diagnostics_owner(full_argc, argv),
                [] { return from_ros_time(ros::Time::now()); }, std::move(outputs));
            diagnostics->start(LinkDiagnostics::Clock::now());
        }
    }

    // ROS 1's /diagnostics once its master answers, checked while waiting and while reading.
    const auto join_ros1_diagnostics = [&] {
        if (awaiting_diagnostics_master && g_stop_signal == 0 &&
            awaiting_diagnostics_master->answered()) {
            awaiting_diagnostics_master.reset();
            ros1_diagnostics = std::make_unique<DiagnosticsPublisher>();
        }
    };

    // Per connection: ROS runs while connected (unless the diagnostics keep it running), and
    // the master is watched.
    std::optional<ros::NodeHandle> node_handle;
    std::optional<MasterWatch> master;
    HostConnectionHooks hooks;
    hooks.stop_requested = [] { return g_stop_signal != 0; };
    hooks.before_connect = [&ros1_diagnostics] {
        install_stop_handler();
        // ROS shut down (e.g. rosnode kill) while the node waited to reconnect.
        return !(ros1_diagnostics && !ros::ok());
    };
    // With a second end, ROS 1 starts only once the master answers (start_ros1).
    std::optional<MasterAwaiter> awaiting_master;
    const auto start_ros1 = [&] {
        node_handle.emplace();
        if (g_stop_signal != 0) {
            return false;  // stopped while ROS started, perhaps waiting for a master
        }
        install_connected_sigint_handler();
        advertise_topics(*node_handle, settings, topic_names);
        master.emplace();
        return true;
    };
    hooks.connected = [&] {
        init_ros(argc, argv, ros::init_options::AnonymousName);
        if (gate && !ros::isStarted()) {
            gate->open(false);
            awaiting_master.emplace();
            return true;
        }
        return start_ros1();
    };
    hooks.keep_reading = [&awaiting_master] { return awaiting_master || ros::ok(); };
    if (recorder) {
        hooks.received = [&recorder](const std::uint8_t* data, std::size_t size) {
            recorder->append(data, size);
        };
    }
    hooks.after_feed = [&] {
        join_ros1_diagnostics();
        if (awaiting_master) {
            if (!awaiting_master->answered()) {
                return;
            }
            awaiting_master.reset();
            if (!start_ros1()) {
                return;
            }
            gate->open(true);
        }
        const MasterWatch::Event event = master->check();
        if (g_stop_signal == 0 && report(*master, event, out)) {
            register_publications_again();
        }
    };
    hooks.disconnected = [&] {
        awaiting_master.reset();
        master.reset();
        node_handle.reset();
        // While waiting to reconnect SIGINT belongs to the program again, not to ROS.
        if (g_stop_signal == 0) {
            install_stop_handler();
        }
    };
    if (awaiting_diagnostics_master) {
        hooks.tick = join_ros1_diagnostics;
    }
    if (diagnostics) {
        attach_diagnostics(*diagnostics, hooks, pipeline, solution);
    }
    const HostConnectionEnd end = run_host_connection(settings, pipeline, out, hooks);
    master.reset();
    node_handle.reset();
    if (end == HostConnectionEnd::kShutDown) {
        return 0;
    }
    return stop(out);
}

}  // namespace orvex
