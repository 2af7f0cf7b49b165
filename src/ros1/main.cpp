#include <iostream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ros1/connection_loop.h"
#include "ros1/private_parameters.h"
#include "ros1/rosout_forwarder.h"
#include "ros1/stop_signal.h"
#include "settings/options.h"
#include "settings/preparation.h"
#include "settings/settings.h"
#ifdef ORVEX_WITH_ROS2
#include <cstdlib>

#include "ros2/ros2_output.h"
#include "ros2/ros2_setup.h"
#endif

#ifdef ORVEX_WITH_ROS2
namespace {

// The node's name on ROS 2 unless "__name:=" or "-r __node:=" give another.
constexpr const char* kRos2NodeName = "orvex_ros_adapter";

// The node's ROS 1 name and namespace, which its ROS 2 side takes unless ROS 2 arguments give
// others: "__name:=" and "__ns:=" (else ROS_NAMESPACE), as ROS 1 reads them.
std::string ros1_remapping(const orvex::ArgumentList& args, const std::string& key,
                           const std::string& otherwise) {
    std::string value = otherwise;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i].rfind(key + ":=", 0) == 0) {
            value = args[i].substr(key.size() + 2);
        }
    }
    return value;
}

// Whether "--ros2" stands outside every --ros-args block; only then are ROS 2 arguments read,
// so that the node without it behaves as it always has.
bool asks_for_ros2(const orvex::ArgumentList& args) {
    bool in_block = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--ros-args") {
            in_block = true;
        } else if (in_block && args[i] == "--") {
            in_block = false;
        } else if (!in_block && args[i] == "--ros2") {
            return true;
        }
    }
    return false;
}

}  // namespace
#endif

int main(int argc, char** argv) {
    // Everything goes to standard output; warnings and errors to /rosout as well.
    orvex::RosoutForwarder forwarder(std::cout);
    std::ostream& console = forwarder.console();
    try {
        orvex::print_banner(console);
        orvex::install_stop_handler();
        orvex::ArgumentList args(argv, argv + argc);
#ifdef ORVEX_WITH_ROS2
        // With --ros2 the node takes ROS 2 arguments too; ROS 1 and the option reader see only
        // the words outside the --ros-args blocks.
        std::optional<orvex::Ros2Setup> ros2_setup;
        std::vector<char*> ros1_argv;
        if (asks_for_ros2(args)) {
            const char* ros_namespace = std::getenv("ROS_NAMESPACE");
            ros2_setup = orvex::read_ros2_setup(
                args, false, ros1_remapping(args, "__name", kRos2NodeName),
                ros1_remapping(args, "__ns", ros_namespace != nullptr ? ros_namespace : "/"),
                console);
            args = ros2_setup->arguments.program_args;
            for (std::string& word : args) {
                ros1_argv.push_back(word.data());
            }
            ros1_argv.push_back(nullptr);
            argc = static_cast<int>(args.size());
            argv = ros1_argv.data();
        }
#endif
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
        const orvex::PrivateParameters* given = parameters ? &*parameters : nullptr;
        std::string_view mark;
#ifdef ORVEX_WITH_ROS2
        // ROS 2 parameters give options as private parameters do; where both give one, the
        // ROS 2 parameter wins and the echo says " (parameter)" for both kinds.
        orvex::PrivateParameters merged;
        if (ros2_setup && !ros2_setup->option_parameters.empty()) {
            if (parameters) {
                merged = *parameters;
                for (const auto& [name, value] : ros2_setup->option_parameters) {
                    merged[name] = value;
                }
                given = &merged;
            } else {
                given = &ros2_setup->option_parameters;
                mark = orvex::kSetByRos2Parameter;
            }
        }
#endif
        const std::vector<std::string> topic_names = orvex::prepare_solution_mode(
            args, settings, console, orvex::config_file_path, given, mark);
        if (parameters) {
            orvex::write_effective_parameters(settings, console);
        }
#ifdef ORVEX_WITH_ROS2
        // --ros2: the same solutions on DDS as well, its writers there from the start.
        std::unique_ptr<orvex::Ros2Output> ros2;
        if (settings.ros2 && ros2_setup) {
            orvex::print_ros2_topic_names(*ros2_setup, settings, console);
            orvex::apply_qos_overrides(*ros2_setup, settings, console);
            ros2 = std::make_unique<orvex::Ros2Output>(settings, ros2_setup->naming);
        } else if (settings.ros2) {
            ros2 = std::make_unique<orvex::Ros2Output>(settings, kRos2NodeName);
        }
        orvex::DiagnosticsOutput ros2_diagnostics;
        if (ros2) {
            ros2_diagnostics = [&ros2](const orvex::msg::DiagnosticArray& message) {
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
