// orvex_ros2_adapter: the node's solutions on ROS 2 alone, over DDS, without a ROS master and
// without any ROS runtime library. Same command line, configuration file, console texts and
// reconnection behaviour as the ROS 1 node.

#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "io/stop_signals.h"
#include "link/host_connection.h"
#include "link/link_diagnostics.h"
#include "ros2/ros2_output.h"
#include "settings/options.h"
#include "settings/preparation.h"
#include "settings/settings.h"
#include "solution/receive_pipeline.h"
#include "solution/solution_publisher.h"

namespace {

// The node name it announces and the name that leads its diagnostics status.
constexpr const char* kNodeName = "orvex_ros2_adapter";

}  // namespace

int main(int argc, char** argv) {
    std::ostream& console = std::cout;
    try {
        // SIGINT, SIGTERM and SIGHUP end the loop, which then says goodbye; status 0.
        const orvex::io::StopSignals stop_signals(false);
        orvex::print_banner(console);
        const orvex::ArgumentList args(argv, argv + argc);
        if (!orvex::check_mode(args, console)) {
            return 0;
        }
        orvex::Settings settings;
        orvex::prepare_solution_mode(args, settings, console);

        orvex::Ros2Output ros2(settings, kNodeName);
        orvex::SolutionPublisher solution(settings, console, ros2.sink());
        orvex::ReceivePipeline pipeline(solution);

        orvex::HostConnectionHooks hooks;
        hooks.stop_requested = [] { return orvex::io::StopSignals::requested(); };
        // /diagnostics from before the first connection, also while waiting to reconnect,
        // stamped with the clock of the solution headers.
        std::unique_ptr<orvex::LinkDiagnostics> diagnostics;
        if (settings.publish_diagnostics) {
            diagnostics = std::make_unique<orvex::LinkDiagnostics>(
                settings, kNodeName, [&ros2] { return ros2.sink().receive_time().value(); },
                std::vector<orvex::DiagnosticsOutput>{
                    [&ros2](const diagnostic_msgs::DiagnosticArray& message) {
                        ros2.write_diagnostics(message);
                    }});
            diagnostics->start(orvex::LinkDiagnostics::Clock::now());
            orvex::attach_diagnostics(*diagnostics, hooks, pipeline, solution);
        }
        orvex::run_host_connection(settings, pipeline, console, hooks);
        console << orvex::text::kCleaningUp;
        console.flush();
        return 0;
    } catch (const std::exception& e) {
        console << "[ERROR] " << e.what() << std::endl;
        return 1;
    }
}
