#pragma once

#include <ostream>

#include "settings/options.h"

namespace orvex {

// The help text: the solution mode with its topics, the usage line and the option list. The
// program name is the first element of `args` after its last "/". Flushes `out` at the end.
void print_usage(const ArgumentList& args, std::ostream& out);

// orvex_ros2_adapter's help text: the same, its usage line with the optional mode word, then
// the ROS 2 arguments and the environment variables it reads.
void print_ros2_usage(const ArgumentList& args, std::ostream& out);

}  // namespace orvex
