/*
 * Keeps one process-wide stop flag that the handler sets and requested() reads. The constructor
 * clears the flag and installs the handler, saving each previous action in a table indexed like
 * kSignals; the destructor restores only the actions it replaced.
 */
#include "io/stop_signals.h"

#include <array>
#include <csignal>

namespace orvex::io {
namespace {

// volatile sig_atomic_t makes the handler's single store visible to the loops without locking.
volatile std::sig_atomic_t g_stop_requested = 0;

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP, SIGPIPE};
std::array<struct sigaction, kSignals.size()> g_previous{};
std::array<bool, kSignals.size()> g_installed{};

void on_stop_signal(int /*signal_number*/) { g_stop_requested = 1; }

}  // namespace

StopSignals::StopSignals(bool pipe_stops) {
    g_stop_requested = 0;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        // Without pipe_stops, SIGPIPE keeps its previous action and is not restored later either.
        g_installed[i] = kSignals[i] != SIGPIPE || pipe_stops;
        if (g_installed[i]) {
            sigaction(kSignals[i], &action, &g_previous[i]);
        }
    }
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (g_installed[i]) {
            sigaction(kSignals[i], &g_previous[i], nullptr);
        }
    }
}

bool StopSignals::requested() { return g_stop_requested != 0; }

void StopSignals::request() { g_stop_requested = 1; }

}  // namespace orvex::io
