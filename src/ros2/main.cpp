// orvex_ros2_adapter: the node's solutions on ROS 2 alone, over DDS, without a ROS master and
// without any ROS runtime library. Same command line, configuration file, console texts and
// reconnection behaviour as the ROS 1 node.

#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "io/stop_signals.h"
#include "link/host_connection.h"
#include "ros2/ros2_output.h"
#include "settings/options.h"
#include "settings/preparation.h"
#include "settings/settings.h"
#include "solution/receive_pipeline.h"
#include "solution/solution_publisher.h"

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

        orvex::Ros2Output ros2(settings, "orvex_ros2_adapter");
        orvex::SolutionPublisher solution(settings, console, ros2.sink());
        orvex::ReceivePipeline pipeline(solution);

        orvex::HostConnectionHooks hooks;
        hooks.stop_requested = [] { return orvex::io::StopSignals::requested(); };
        orvex::run_host_connection(settings, pipeline, console, hooks);
        console << orvex::text::kCleaningUp;
        console.flush();
        return 0;
    } catch (const std::exception& e) {
        console << "[ERROR] " << e.what() << std::endl;
        return 1;
    }
}
