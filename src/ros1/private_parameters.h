#pragma once

#include <xmlrpcpp/XmlRpcValue.h>

#include <optional>
#include <ostream>

#include "settings/options.h"
#include "settings/settings.h"

namespace orvex {

// Whether the node reads private parameters: its arguments name the node ("__name:=", as
// roslaunch starts it) or set a private parameter ("_name:=value", as with rosrun). Only then
// does the node talk to the ROS master before the first connection to the fusion host.
bool reads_private_parameters(const ArgumentList& args);

// Initialises ROS for the node's name (without ROS's own SIGINT handler, so that the program's
// stop handler keeps serving while the master is awaited), waits for the master and returns the
// node's private parameters. Returns nothing when a stop signal arrived while waiting. Private
// parameters given as "_name:=value" arguments are set on the master first, as ROS would.
std::optional<PrivateParameters> read_private_parameters(const ArgumentList& args,
                                                         std::ostream& out);

// The private parameters under `namespace_value`, a dictionary as the master returns it for the
// node's namespace; names at the top level only.
PrivateParameters private_parameters_from(const XmlRpc::XmlRpcValue& namespace_value);

// Sets ~effective/<name> for every option to the value in force, in one call to the master.
void write_effective_parameters(const Settings& settings, std::ostream& out);

}  // namespace orvex
