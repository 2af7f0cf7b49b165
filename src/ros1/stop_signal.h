#pragma once

#include <csignal>

namespace orvex {

// The signal (SIGINT or SIGTERM) that asked the node to stop, 0 while none has.
extern volatile std::sig_atomic_t g_stop_signal;

// True when the stop signal was a SIGINT received while connected: ROS's own SIGINT
// semantics apply (an orderly ROS shutdown, without the cleaning-up lines).
extern volatile std::sig_atomic_t g_stop_by_ros_sigint;

// Installs the program's handler for SIGINT and SIGTERM: it only records the signal and asks
// ROS to shut down; the main thread does the rest.
void install_stop_handler();

// While connected, SIGINT belongs to ROS: it requests a ROS shutdown.
void install_connected_sigint_handler();

}  // namespace orvex
