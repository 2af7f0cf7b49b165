#include "ros1/stop_signal.h"

#include <ros/init.h>

#include <csignal>

namespace orvex {

volatile std::sig_atomic_t g_stop_signal = 0;
volatile std::sig_atomic_t g_stop_by_ros_sigint = 0;

namespace {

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
    action.sa_flags = 0;  // no SA_RESTART: a blocking read or sleep returns at once
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install_stop_handler() {
    install(SIGINT, on_stop_signal);
    install(SIGTERM, on_stop_signal);
}

void install_connected_sigint_handler() { install(SIGINT, on_connected_sigint); }

}  // namespace orvex
