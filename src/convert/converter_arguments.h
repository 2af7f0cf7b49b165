#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "convert/bag_parts.h"
#include "convert/recording.h"
#include "settings/options.h"

namespace orvex {

// One -o: the bag or MCAP file and its format, compression and MCAP profile.
struct OutputFile {
    std::string path;
    RecordingFormat format;
};

// The converter's own words, apart from the node's options that it reads with the node's code.
struct ConverterOptions {
    // The arguments outside the --ros-args blocks: the program path, then the converter's words.
    ArgumentList program_args;
    // From the --ros-args blocks: the parameter files, and the parameters for the ROS 2 end's
    // node (converter_text::kRos2NodeName) in rclcpp's order.
    std::vector<std::string> ros2_params_files;
    std::vector<std::pair<std::string, ParameterValue>> ros2_parameters;
    std::vector<std::string> inputs;  // in order; "-" is standard input
    // Every -o, in order (none, one, or several written in one pass, e.g. a bag and an MCAP
    // file); --format, --compression and --mcap_profile apply to each.
    std::vector<OutputFile> outputs;
    std::string csv_path;  // "" none
    // The table goes to standard output as it is made: --csv - (or a name of standard
    // output such as /dev/stdout); the console's lines then go to standard error.
    bool csv_to_stdout = false;
    std::optional<std::string> config_path;
    std::optional<std::string> params_path;  // the node's private parameters as YAML
    SplitRule split;                         // none: one bag
    bool force = false;
    bool quiet = false;
    bool help = false;
};

// Reads the --ros-args blocks of the arguments (program path first) as the ROS 2 end does,
// keeping -p and --params-file only: any other ROS argument throws RosArgumentError, naming it.
// Then reads the converter's words from the arguments outside the blocks and checks that every
// word is one it knows: its own, or an option of the node's option table. Throws
// std::invalid_argument with a one-line reason for an unknown option, a missing value, a bad
// format, profile, compression name (for each output's format) or split value, a split without
// an output file, an MCAP profile without an MCAP output, no input or no output, a bag or MCAP
// file to standard output or any descriptor, a table to a descriptor other than standard
// output. The format is
// --format's, else the extension of each -o's name (".mcap": MCAP, anything else: bag).
ConverterOptions parse_converter_options(const ArgumentList& given);

// The configuration file the run reads: --config's, else the node's default path.
std::string config_path_of(const ConverterOptions& options);

// Whether `word` is one of the converter's own words that take a value (-o, --csv, ...).
bool is_converter_value_word(std::string_view word);
// Whether `word` is one of the converter's own flags (--force, --quiet, -h, --help).
bool is_converter_flag_word(std::string_view word);
// The node's option that `word` ("--name") names, or null.
const OptionRow* node_option(std::string_view word);
// Whether the node's option `row`, at args[at], has its value in the next word: it takes one,
// and the next word exists and is not itself an option (as the node reads values).
bool node_option_has_value(const ArgumentList& args, std::size_t at, const OptionRow& row);

}  // namespace orvex
