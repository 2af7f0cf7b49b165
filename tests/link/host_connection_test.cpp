// The connection loop both live ends run, against a port on 127.0.0.1 where nothing listens.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "link/host_connection.h"
#include "settings/settings.h"
#include "solution/receive_pipeline.h"
#include "support/harness.h"

namespace orvex {
namespace {

// Every refused attempt is followed by the whole reconnection delay, in seconds: three attempts
// with a delay of one second take at least two seconds, however fast the machine.
TEST(HostConnection, WaitsTheReconnectionDelayBetweenAttempts) {
    Settings settings;
    settings.remote_port = test::free_port();
    settings.reconnection_delay = 1;
    ReceivePipeline pipeline;
    std::ostringstream out;
    int attempts = 0;
    HostConnectionHooks hooks;
    hooks.stop_requested = [&attempts] { return attempts > 3; };
    hooks.before_connect = [&attempts] {
        ++attempts;
        return attempts <= 3;
    };
    const auto started = std::chrono::steady_clock::now();
    run_host_connection(settings, pipeline, out, hooks);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(attempts, 4) << out.str();
    EXPECT_GE(elapsed, std::chrono::seconds(3)) << out.str();
    EXPECT_NE(out.str().find("Client reconnect in 1 sec..."), std::string::npos) << out.str();
}

}  // namespace
}  // namespace orvex
