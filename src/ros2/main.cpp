// orvex_ros2_adapter: the node's solutions on ROS 2 alone, over DDS, without a ROS master and
// without any ROS runtime library. Same command line, configuration file, console texts and
// reconnection behaviour as the ROS 1 node, plus ROS 2's own arguments (--ros-args), as
// `ros2 run` and `ros2 launch` pass them.

#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "io/stop_signals.h"
#include "link/host_connection.h"
#include "link/link_diagnostics.h"
#include "ros2/ros2_output.h"
#include "ros2/ros2_setup.h"
#include "settings/options.h"
#include "settings/preparation.h"
#include "settings/settings.h"
#include "settings/usage.h"
#include "solution/receive_pipeline.h"
#include "solution/solution_publisher.h"

namespace {

// The node name it announces unless "-r __node:=" gives another.
constexpr const char* kNodeName = "orvex_ros2_adapter";
constexpr const char* kSolutionMode = "zorsolution2ros";
constexpr const char* kUnknownModeStart = "[ERROR] Unknown mode '";
constexpr const char* kUnknownModeEnd = "': the only mode is zorsolution2ros";

enum class Mode { kSolution, kHelp, kWrongWord };

// The solution mode is the only one, so its word may be left out, as `ros2 run` and
// `ros2 launch` start the program without it: no words, or an option first, select it too.
// "-h" or "--help" alone asks for help; any other first word is a mistake that a launch file
// must see as a failure.
Mode mode_of(orvex::ArgumentList& args) {
    if (args.size() == 2 && (args[1] == "-h" || args[1] == "--help")) {
        return Mode::kHelp;
    }
    if (args.size() == 1 || args[1].rfind('-', 0) == 0) {
        args.insert(args.begin() + 1, kSolutionMode);
        return Mode::kSolution;
    }
    return args[1] == kSolutionMode ? Mode::kSolution : Mode::kWrongWord;
}

}  // namespace

int main(int argc, char** argv) {
    std::ostream& console = std::cout;
    try {
        // SIGINT, SIGTERM and SIGHUP end the loop, which then says goodbye; status 0.
        const orvex::io::StopSignals stop_signals(false);
        orvex::print_banner(console);
        const orvex::ArgumentList all_args(argv, argv + argc);
        const orvex::Ros2Setup setup =
            orvex::read_ros2_setup(all_args, true, kNodeName, "/", console);
        orvex::ArgumentList args = setup.arguments.program_args;
        switch (mode_of(args)) {
            case Mode::kHelp:
                orvex::print_ros2_usage(args, console);
                return 0;
            case Mode::kWrongWord:
                orvex::print_ros2_usage(args, console);
                console << kUnknownModeStart << args[1] << kUnknownModeEnd << std::endl;
                return 2;
            case Mode::kSolution:
                break;
        }
        orvex::Settings settings;
        orvex::prepare_solution_mode(args, settings, console, orvex::config_file_path,
                                     &setup.option_parameters, orvex::kSetByRos2Parameter);
        // Unless given, the prefix is relative on ROS 2, as ROS 2 nodes name their topics, so
        // that a namespace moves them; without one the names are the same.
        if (!orvex::FindOption(args, "--topic_prefix") &&
            setup.option_parameters.count("topic_prefix") == 0 &&
            settings.topic_prefix.rfind('/', 0) == 0) {
            settings.topic_prefix.erase(0, 1);
        }
        orvex::print_ros2_topic_names(setup, settings, console);
        orvex::apply_qos_overrides(setup, settings, console);

        orvex::Ros2Output ros2(settings, setup.naming);
        orvex::SolutionPublisher solution(settings, console, ros2.sink());
        orvex::ReceivePipeline pipeline(solution);

        orvex::HostConnectionHooks hooks;
        hooks.stop_requested = [] { return orvex::io::StopSignals::requested(); };
        // /diagnostics from before the first connection, also while waiting to reconnect,
        // stamped with the clock of the solution headers.
        std::unique_ptr<orvex::LinkDiagnostics> diagnostics;
        if (settings.publish_diagnostics) {
            // The node's name in its namespace, without the leading '/', as
            // diagnostic_updater names its status: units side by side stay apart.
            const std::string owner = setup.naming.fully_qualified_name().substr(1);
            diagnostics = std::make_unique<orvex::LinkDiagnostics>(
                settings, owner, [&ros2] { return ros2.sink().receive_time().value(); },
                std::vector<orvex::DiagnosticsOutput>{
                    [&ros2](const orvex::msg::DiagnosticArray& message) {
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
