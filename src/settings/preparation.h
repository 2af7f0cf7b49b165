#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "settings/config_file.h"
#include "settings/options.h"
#include "settings/settings.h"

namespace orvex {

// The start-up banner with the program version, followed by an empty line.
void print_banner(std::ostream& out);

// Whether the arguments select the solution mode. Otherwise (no arguments, "-h" or "--help" as
// the only argument, any other first word) the usage text has been printed and the process
// should end.
bool check_mode(const ArgumentList& args, std::ostream& out);

// Reads settings.customer_code from the configuration file at `config_path` and prints the
// reading, the value and the frame-definition notice; a file that cannot be opened leaves the
// code unchanged and says so.
void read_customer_code(Settings& settings, std::ostream& out, const std::string& config_path);

// The "Advertise ROS topics: " listing, one indented name per line, then an empty line.
void print_topic_names(const std::vector<std::string>& topic_names, std::ostream& out);

// Prepares the solution mode for arguments that check_mode accepted, once per process, echoing
// each step: remote-host settings, the customer code from the configuration file at
// `config_path` with its frame-definition notice, the options, the topic list, the reconnection
// delay. With `parameters` (a node started by roslaunch), a private parameter gives an option
// that the command line does not, and the echo marks the values it set. Returns the topic names
// in advertisement order. `parameter_mark` replaces the echo's " (parameter)".
std::vector<std::string> prepare_solution_mode(const ArgumentList& args, Settings& settings,
                                               std::ostream& out,
                                               const std::string& config_path = config_file_path,
                                               const PrivateParameters* parameters = nullptr,
                                               std::string_view parameter_mark = {});

}  // namespace orvex
