#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string_view>

#include "settings/settings.h"
#include "solution/receive_pipeline.h"

namespace orvex {

// Console texts of the connection to the host, the same for every live end.
namespace text {
inline constexpr std::string_view kConnecting = "\nTCP client connecting...";
// Each of the two lines is followed by an empty line.
inline constexpr std::string_view kConnected =
    "TCP client successfully connected.\n\n"
    "-------------------------------------------------------------\n\n";
inline constexpr std::string_view kDecoding =
    "Decoding Orvex sensor fusion solution stream, publishing ROS messages...\n";
inline constexpr std::string_view kCleaningUp =
    "\n \n************************************ \n"
    "Cleaning up and exiting program ... \n"
    "************************************\n";
inline constexpr std::string_view kReconnectStart = "Client reconnect in ";
inline constexpr std::string_view kReconnectEnd = " sec...";
}  // namespace text

// What an end adds to the connection loop. Every hook may be left empty.
struct HostConnectionHooks {
    // Whether a stop signal came; the loop ends as soon as it says so. Required.
    std::function<bool()> stop_requested;
    // Runs before every connection attempt; false ends the loop (the end shut down).
    std::function<bool()> before_connect;
    // Runs often while connected and while waiting to reconnect (diagnostics).
    std::function<void()> tick;
    // The connection is up and its text printed; the end starts its publishing (the decoding
    // text follows). false: stop (a stop signal arrived meanwhile).
    std::function<bool()> connected;
    // Whether to go on reading; false ends the loop (the end shut down).
    std::function<bool()> keep_reading;
    // Every received block, before it is fed (raw recording).
    std::function<void(const std::uint8_t*, std::size_t)> received;
    // After every block was fed and published (frame counts, master watch).
    std::function<void()> after_feed;
    // The connection failed or was lost, before the reconnect text.
    std::function<void()> disconnected;
};

enum class HostConnectionEnd {
    kStopped,   // a stop signal
    kShutDown,  // the end asked to stop (before_connect or keep_reading said false)
};

// Connects to the host as a TCP client, feeds every block read to the pipeline and reconnects
// after every socket failure (printing the failure and waiting reconnection_delay seconds,
// waking early on a stop signal), until a stop signal or the end's hooks end it. Knows no ROS.
HostConnectionEnd run_host_connection(const Settings& settings, ReceivePipeline& pipeline,
                                      std::ostream& out, const HostConnectionHooks& hooks);

// Sleeps whole seconds, waking early when stop_requested() says so; tick runs while waiting.
void sleep_unless_stopped(int seconds, const std::function<bool()>& stop_requested,
                          const std::function<void()>& tick);

}  // namespace orvex
