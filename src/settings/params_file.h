#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "settings/options.h"

namespace orvex {

// Reads the YAML file at `path` into private parameters as the node finds them when roslaunch
// loads the file inside the node's tag (<rosparam command="load" file="..."/>): one parameter
// per top-level name, each scalar typed as rosparam types it (YAML 1.1: true/yes/on a bool, 6001
// or 0x1771 an int, 1.5 or .inf a real number, anything quoted a string); a list or a dictionary
// is kept as such for the reader to refuse. Throws std::runtime_error with a one-line reason when
// the file cannot be read (read_settings_file: a regular file or a pipe of at most 1 MiB), is no
// YAML or nests too deep, holds more than one document, holds no map of names, or holds a name
// or a value longer than kMaxScalarLength (yaml_scalar.h), naming the file, line and name.
PrivateParameters read_params_file(const std::string& path);

// The parameters of a file for a program that runs offline.
struct OfflineParameters {
    // For the option reader: every parameter but those of options that only concern the live
    // connection.
    PrivateParameters offline;
    // The live-only options that a parameter gives and the command line does not, in the
    // option table's order, each with its value as the echo shows it (none for a flag).
    std::vector<std::pair<std::string, std::optional<std::string>>> live_only;
};

// Checks `parameters` against the option table as the node does, reporting on `out` an unknown
// name or a value of the wrong type once each, in the node's words; `args` is the command line,
// whose options win over their parameters; `in_force` holds the settings the options are then
// read into, whose values a refused parameter keeps.
OfflineParameters offline_parameters(const ArgumentList& args, const PrivateParameters& parameters,
                                     std::ostream& out, const Settings& in_force = Settings{});

}  // namespace orvex
