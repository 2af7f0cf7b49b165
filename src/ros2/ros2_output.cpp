#include "ros2/ros2_output.h"

namespace orvex {
namespace {

dds::DdsParticipantOptions participant_options(const Settings& settings, const Ros2Naming& naming) {
    dds::DdsParticipantOptions options;
    options.environment = dds::read_dds_environment();
    if (!settings.ros2_distro.empty()) {
        options.announce = dds::NodeAnnouncement{dds::parse_ros_distribution(settings.ros2_distro),
                                                 naming.node_name, naming.node_namespace};
    }
    return options;
}

Ros2Naming plain_naming(const std::string& node_name) {
    Ros2Naming naming;
    naming.node_name = node_name;
    return naming;
}

}  // namespace

Ros2Output::Ros2Output(const Settings& settings, const std::string& node_name)
    : Ros2Output(settings, plain_naming(node_name)) {}

Ros2Output::Ros2Output(const Settings& settings, const Ros2Naming& naming)
    : participant_(participant_options(settings, naming)), sink_(participant_, settings, naming) {}

}  // namespace orvex
