#pragma once

#include <ostream>

#include "convert/converter_arguments.h"
#include "settings/options.h"
#include "settings/settings.h"

namespace orvex {

// The settings the node would run with for the same options and --use_gnss_time (unless
// --use_original_timestamps is given): the customer code from the configuration file and the
// node's options, read and echoed by the node's own code; the path keeps every pose unless
// --path_max_length says otherwise. The node's options that change nothing offline (the host's
// address, queues, diagnostics, raw recording) are echoed with "(no effect offline)". Then the
// QoS override parameters of --ros-args, checked and echoed as the ROS 2 end does, for the MCAP
// channels' offered QoS; throws RosArgumentError for one the ROS 2 end refuses.
Settings converter_settings(const ArgumentList& args, const ConverterOptions& options,
                            std::ostream& out);

}  // namespace orvex
