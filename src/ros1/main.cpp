#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ros1/connection_loop.h"
#include "ros1/private_parameters.h"
#include "ros1/rosout_forwarder.h"
#include "ros1/stop_signal.h"
#include "settings/options.h"
#include "settings/preparation.h"
#include "settings/settings.h"
#ifdef ORVEX_WITH_ROS2
#include "ros2/ros2_output.h"
#endif

int main(int argc, char** argv) {
    // Everything goes to standard output; warnings and errors to /rosout as well.
    orvex::RosoutForwarder forwarder(std::cout);
    std::ostream& console = forwarder.console();
    try {
        orvex::print_banner(console);
        orvex::install_stop_handler();
        const orvex::ArgumentList args(argv, argv + argc);
        if (!orvex::check_mode(args, console)) {
            return 0;
        }
        orvex::Settings settings;
        // Only a node that is given a name or a private parameter reads parameters, and so
        // talks to the master before its first connection.
        std::optional<orvex::PrivateParameters> parameters;
        if (orvex::reads_private_parameters(args)) {
            parameters = orvex::read_private_parameters(args, console);
            if (!parameters) {
                // Stopped while waiting for the master: the loop ends at once with the
                // cleaning-up lines.
                return orvex::run_connection_loop(argc, argv, settings, {}, console);
            }
        }
        const std::vector<std::string> topic_names = orvex::prepare_solution_mode(
            args, settings, console, orvex::config_file_path, parameters ? &*parameters : nullptr);
        if (parameters) {
            orvex::write_effective_parameters(settings, console);
        }
#ifdef ORVEX_WITH_ROS2
        // --ros2: the same solutions on DDS as well, its writers there from the start.
        std::unique_ptr<orvex::Ros2Output> ros2;
        if (settings.ros2) {
            ros2 = std::make_unique<orvex::Ros2Output>(settings, "orvex_ros_adapter");
        }
        orvex::DiagnosticsOutput ros2_diagnostics;
        if (ros2) {
            ros2_diagnostics = [&ros2](const diagnostic_msgs::DiagnosticArray& message) {
                ros2->write_diagnostics(message);
            };
        }
        return orvex::run_connection_loop(argc, argv, settings, topic_names, console,
                                          ros2 ? &ros2->sink() : nullptr, ros2_diagnostics);
#else
        return orvex::run_connection_loop(argc, argv, settings, topic_names, console);
#endif
    } catch (const std::exception& e) {
        // Launch files and service managers must see the failure.
        console << "[ERROR] " << e.what() << std::endl;
        return 1;
    }
}
