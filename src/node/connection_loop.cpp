/*
 * Connects to the fusion host over TCP, then initialises ROS, advertises the topics and feeds each
 * received chunk to a parser whose UBX sub-parser hands messages to the one SolutionPublisher. A
 * socket failure prints its text and retries after the reconnection delay. SIGINT or SIGTERM sets
 * g_stop_signal, which every loop here checks, and ends the run through stop.
 */
#include "node/connection_loop.h"

#include <ros/ros.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include "net/client_socket.h"
#include "net/socket_data.h"
#include "net/socket_exception.h"
#include "node/console_text.h"
#include "node/stop_signal.h"
#include "node/topic_registry.h"
#include "solution/publishers.h"
#include "solution/solution_publisher.h"
#include "stream/lambda_adapter.h"
#include "stream/multi_protocol_parser.h"
#include "stream/ubx_sub_parser.h"

namespace orvex {

// Written by the signal handlers and read by the loops; volatile sig_atomic_t is the type a
// handler may write.
volatile std::sig_atomic_t g_stop_signal = 0;
// Set only for a SIGINT after connecting; stop then leaves out the cleanup text.
volatile std::sig_atomic_t g_stop_by_ros_sigint = 0;

namespace {

constexpr const char* kNodeName = "orvex_solution2ros";
constexpr const char* kConnectingText = "\nTCP client connecting...";
constexpr const char* kConnectedText =
    "TCP client successfully connected.\n\n"
    "-------------------------------------------------------------\n";
constexpr const char* kDecodingText =
    "Decoding Orvex sensor fusion solution stream, publishing ROS messages...\n";
constexpr const char* kCleaningUpText =
    "\n \n************************************ \n"
    "Cleaning up and exiting program ... \n"
    "************************************\n";

void on_stop_signal(int signal_number) {
    g_stop_signal = signal_number;
    // Lets a ROS call that waits for the master give up; only sets a flag.
    ros::requestShutdown();
}

void on_connected_sigint(int signal_number) {
    g_stop_by_ros_sigint = 1;
    on_stop_signal(signal_number);
}

void install(int signal_number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // An empty mask blocks no other signal while the handler runs.
    action.sa_flags = 0;  // no SA_RESTART: a blocking read or sleep returns at once
    sigaction(signal_number, &action, nullptr);
}

// Sleeps whole seconds, waking early when a stop signal arrives.
void sleep_unless_stopped(int seconds) {
    // Naps in 50 ms steps instead of one long sleep, so a stop ends the wait within about 50 ms; a
    // delay of 5 s is up to 100 naps.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (g_stop_signal == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Shared end of a stopped run: flushes both the stream and C stdio so no buffered text is lost,
// and exits with 0.
int stop(std::ostream& out) {
    if (g_stop_by_ros_sigint == 0) {
        out << kCleaningUpText;
    }
    out.flush();
    std::fflush(stdout);
    return 0;
}

}  // namespace

void install_stop_handler() {
    install(SIGINT, on_stop_signal);
    install(SIGTERM, on_stop_signal);
}

void install_connected_sigint_handler() { install(SIGINT, on_connected_sigint); }

int run_connection_loop(int& argc, char** argv, const Settings& settings,
                        const std::vector<std::string>& topic_names, std::ostream& out) {
    // The publisher objects are released before ROS and the process wind down, whichever way
    // the loop ends.
    struct ReleasePublishers {
        ~ReleasePublishers() { g_publishers = SolutionPublishers{}; }
    } release_publishers;
    // Lives for the whole run: the initial position, the path and the tf broadcaster survive
    // reconnections.
    SolutionPublisher solution(settings, out);

    while (g_stop_signal == 0) {
        // Reinstalled on each pass because a connected pass swapped SIGINT to on_connected_sigint;
        // a signal during a reconnect must not count as one after connecting.
        install_stop_handler();
        out << kConnectingText << '\n'
            << text::kEchoIndent << "host: " << settings.remote_ip << '\n'
            << text::kEchoIndent << "port: " << settings.remote_port << std::endl;
        try {
            ClientSocket socket(settings.remote_ip, settings.remote_port);
            SocketData received;
            out << kConnectedText << '\n' << std::endl;

            // ROS starts only once the host has answered, and again after each reconnect;
            // AnonymousName gives the node a unique name.
            ros::init(argc, argv, kNodeName, ros::init_options::AnonymousName);
            ros::NodeHandle node_handle;
            // Must follow ros::init so that it replaces the SIGINT handler roscpp installs there.
            install_connected_sigint_handler();
            advertise_topics(node_handle, settings, topic_names);
            out << kDecodingText << std::endl;

            MultiProtocolParser parser;
            auto ubx = std::make_shared<UbxSubParser>();
            parser.add_sub_parser(ubx);
            auto listener = std::make_shared<LambdaAdapter>(
                [&solution](std::shared_ptr<StreamQuantum> quantum) {
                    solution.decode_ubx_solution_publish_ros(std::move(quantum));
                });
            parser.register_listener("UBX", listener);
            solution.start_connection();

            // Each read waits at most the 1 s receive timeout and throws on it, so a second of
            // silence counts as a dropped link and leads to a reconnect.
            while (ros::ok() && g_stop_signal == 0) {
                socket.read(received);
                parser.feed(received.data(), received.size());
            }
            listener.reset();
            ubx.reset();
            if (g_stop_signal == 0) {
                return 0;  // ROS shut down
            }
        } catch (const SocketException& e) {
            if (g_stop_signal != 0) {
                break;  // the read or connect was cut short by the stop signal
            }
            // Any other failure, such as a refused connect, an unresolved name or a read timeout,
            // is printed and retried.
            out << e.what() << std::endl;
            out << "Client reconnect in " << settings.reconnection_delay << " sec..." << std::endl;
            sleep_unless_stopped(settings.reconnection_delay);
        }
    }
    return stop(out);
}

}  // namespace orvex
