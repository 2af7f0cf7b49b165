#include "ros2/ros2_output.h"

namespace orvex {
namespace {

dds::DdsParticipantOptions participant_options(const Settings& settings,
                                               const std::string& node_name) {
    dds::DdsParticipantOptions options;
    options.environment = dds::read_dds_environment();
    if (!settings.ros2_distro.empty()) {
        options.announce = dds::NodeAnnouncement{dds::parse_ros_distribution(settings.ros2_distro),
                                                 node_name, "/"};
    }
    return options;
}

}  // namespace

Ros2Output::Ros2Output(const Settings& settings, const std::string& node_name)
    : participant_(participant_options(settings, node_name)), sink_(participant_, settings) {}

}  // namespace orvex
