/*
 * Runs the client loop that connects, reads and feeds the receive pipeline, with every
 * end-specific action entering through hooks. Each turn of the outer loop is one connection
 * attempt. A SocketException from connecting or reading leads to the disconnected hook, a message
 * and a wait, then the next turn. Waits run in 50 ms slices, so a stop is noticed quickly.
 */
#include "link/host_connection.h"

#include <chrono>
#include <thread>

#include "net/client_socket.h"
#include "net/socket_data.h"
#include "net/socket_exception.h"
#include "settings/console_text.h"

namespace orvex {

void sleep_unless_stopped(int seconds, const std::function<bool()>& stop_requested,
                          const std::function<void()>& tick) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The steady clock keeps clock changes from stretching the wait; zero or negative seconds
    // return at once, without a tick.
    while (!stop_requested() && std::chrono::steady_clock::now() < until) {
        if (tick) {
            tick();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

HostConnectionEnd run_host_connection(const Settings& settings, ReceivePipeline& pipeline,
                                      std::ostream& out, const HostConnectionHooks& hooks) {
    const auto call = [](const auto& hook) {
        if (hook) {
            hook();
        }
    };
    // An empty hook allows, so only an existing hook that returns false stops.
    const auto allows = [](const std::function<bool()>& hook) { return !hook || hook(); };
    while (!hooks.stop_requested()) {
        if (!allows(hooks.before_connect)) {
            return HostConnectionEnd::kShutDown;
        }
        call(hooks.tick);
        out << text::kConnecting << '\n'
            << text::kEchoIndent << "host: " << settings.remote_ip << '\n'
            << text::kEchoIndent << "port: " << settings.remote_port << std::endl;
        try {
            // The stop check goes to the socket, so a blocked connect or read can be cut short by
            // a stop.
            ClientSocket socket(settings.remote_ip, settings.remote_port, hooks.stop_requested);
            SocketData received;
            out << text::kConnected << std::flush;
            // break rather than return, so the result is kStopped even when the connected hook
            // refused.
            if (!allows(hooks.connected) || hooks.stop_requested()) {
                break;
            }
            out << text::kDecoding << std::endl;
            pipeline.start_connection();
            while (allows(hooks.keep_reading) && !hooks.stop_requested()) {
                socket.read(received);
                if (hooks.received) {
                    hooks.received(received.data(), received.size());
                }
                pipeline.feed(received.data(), received.size());
                call(hooks.after_feed);
            }
            // Reading ended without a stop, so keep_reading said false: the end shut down.
            if (!hooks.stop_requested()) {
                return HostConnectionEnd::kShutDown;
            }
        } catch (const SocketException& e) {
            call(hooks.disconnected);
            if (hooks.stop_requested()) {
                break;  // the read or connect was cut short by the stop signal
            }
            out << e.what() << std::endl;
            out << text::kReconnectStart << settings.reconnection_delay << text::kReconnectEnd
                << std::endl;
            sleep_unless_stopped(settings.reconnection_delay, hooks.stop_requested, hooks.tick);
        }
    }
    return HostConnectionEnd::kStopped;
}

}  // namespace orvex
