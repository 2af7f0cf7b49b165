/*
 * Builds the DDS participant and solution sink of the ROS 2 end, choosing the ROS 2 distribution
 * first. choose_distribution reads --ros2_distro or the environment and fixes which distribution
 * is announced and whose discovery rules apply. participant_options turns that choice into
 * participant options, reading the DDS environment under those rules and printing the settings
 * echo. The Ros2Output constructors then build the participant and hand it to the sink.
 */
#include "ros2/ros2_output.h"

#include <cstdlib>
#include <ostream>
#include <string_view>

#include "settings/console_text.h"

namespace orvex {
namespace {

// The start-up lines of the ROS 2 end.
constexpr std::string_view kRos2Heading = "ROS 2 settings:";
constexpr std::string_view kDistributionEcho = "distribution: ";
constexpr std::string_view kFromOption = " (--ros2_distro)";
constexpr std::string_view kFromRosDistro = " (ROS_DISTRO)";
constexpr std::string_view kNoDistribution = "none: no node announcement, humble's discovery rules";
constexpr std::string_view kUnknownDistributionStart = "[WARN] ROS_DISTRO=";
constexpr std::string_view kUnknownDistributionEnd =
    " is no ROS 2 distribution this program announces in (humble or jazzy): no node "
    "announcement, humble's discovery rules";
constexpr std::string_view kUnreadVariableEnd =
    " is not read by humble's rcl: it takes effect with --ros2_distro jazzy or ROS_DISTRO=jazzy";
constexpr std::string_view kWarnPrefix = "[WARN] ";

// An unset variable and one set to an empty value both give an empty string, so callers treat the
// two alike as absent.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The distribution from --ros2_distro (an unknown one is an error, thrown by
// parse_ros_distribution), else from ROS_DISTRO of a sourced ROS 2 shell (an unknown one is a
// warning); the distribution announced, if any, and whose discovery rules apply.
struct Distribution {
    // Set only when a known distribution was named; otherwise rules stays humble. echo holds the
    // text shown after "distribution: ".
    std::optional<dds::RosDistribution> announced;
    dds::RosDistribution rules = dds::RosDistribution::kHumble;
    std::string echo;
};

Distribution choose_distribution(const Settings& settings, std::ostream& console) {
    Distribution chosen;
    std::string& echo = chosen.echo;
    // The option takes precedence over ROS_DISTRO. An unknown option value throws out of here,
    // whereas an unknown ROS_DISTRO only warns.
    if (!settings.ros2_distro.empty()) {
        chosen.announced = dds::parse_ros_distribution(settings.ros2_distro);
        echo = settings.ros2_distro + std::string(kFromOption);
    } else {
        // A ROS 1 shell sets ROS_DISTRO too (ROS_VERSION=1): that names no ROS 2 distribution.
        const std::string name = env("ROS_VERSION") == "1" ? std::string() : env("ROS_DISTRO");
        // Stays the "none" text unless ROS_DISTRO parses. An unknown value leaves it in place and
        // only warns, so the run continues without an announcement under humble's rules.
        echo = kNoDistribution;
        if (!name.empty()) {
            try {
                chosen.announced = dds::parse_ros_distribution(name);
                echo = name + std::string(kFromRosDistro);
            } catch (const dds::DdsError&) {
                console << kUnknownDistributionStart << name << kUnknownDistributionEnd << '\n';
            }
        }
    }
    if (chosen.announced) {
        chosen.rules = *chosen.announced;
    } else {
        // Humble's rules because no distribution was named: say what they leave unread.
        for (const char* variable : {"ROS_AUTOMATIC_DISCOVERY_RANGE", "ROS_STATIC_PEERS"}) {
            const std::string value = env(variable);
            if (!value.empty()) {
                console << kWarnPrefix << variable << '=' << value << kUnreadVariableEnd << '\n';
            }
        }
    }
    return chosen;
}

dds::DdsParticipantOptions participant_options(const Settings& settings, const Ros2Naming& naming,
                                               std::ostream& console) {
    const Distribution distribution = choose_distribution(settings, console);
    dds::DdsParticipantOptions options;
    // Environment warnings are printed before the heading; warnings from choose_distribution come
    // out earlier still.
    options.environment = dds::read_dds_environment(distribution.rules);
    for (const auto& warning : options.environment.warnings) {
        console << kWarnPrefix << warning << '\n';
    }
    console << kRos2Heading << '\n';
    console << text::kEchoIndent << kDistributionEcho << distribution.echo << '\n';
    for (const auto& line : dds::describe_discovery(options.environment)) {
        console << text::kEchoIndent << line << '\n';
    }
    // Flushed so the whole echo is out before the participant is built from these options.
    console.flush();
    if (distribution.announced) {
        options.announce =
            dds::NodeAnnouncement{*distribution.announced, naming.node_name, naming.node_namespace};
    }
    return options;
}

Ros2Naming plain_naming(const std::string& node_name) {
    Ros2Naming naming;
    naming.node_name = node_name;
    return naming;
}

}  // namespace

// Delegates, so both constructors print the same echo; the plain naming sets only the node name.
Ros2Output::Ros2Output(const Settings& settings, const std::string& node_name,
                       std::ostream& console)
    : Ros2Output(settings, plain_naming(node_name), console) {}

// participant_ is declared before sink_, so it is built first and is ready when sink_ receives it;
// reordering the members would hand the sink an unbuilt participant.
Ros2Output::Ros2Output(const Settings& settings, const Ros2Naming& naming, std::ostream& console)
    : participant_(participant_options(settings, naming, console)),
      sink_(participant_, settings, naming) {}

}  // namespace orvex
