#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "convert/bag_parts.h"
#include "convert/recording.h"
#include "rosbag1/bag_writer.h"
#include "settings/options.h"
#include "settings/settings.h"

namespace orvex {

// One -o: the bag or MCAP file and its format, compression and MCAP profile.
struct OutputFile {
    std::string path;
    RecordingFormat format;
};

// The converter's own words, apart from the node's options that it reads with the node's code.
struct ConverterOptions {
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

// Reads the converter's words from the arguments (program path first) and checks that every
// word is one it knows: its own, or an option of the node's option table. Throws
// std::invalid_argument with a one-line reason for an unknown option, a missing value, a bad
// format, profile, compression name (for each output's format) or split value, a split without
// an output file, an MCAP profile without an MCAP output, no input or no output, a bag or MCAP
// file to standard output or any descriptor, a table to a descriptor other than standard
// output. The format is
// --format's, else the extension of each -o's name (".mcap": MCAP, anything else: bag).
ConverterOptions parse_converter_options(const ArgumentList& args);

// The settings the node would run with for the same options and --use_gnss_time (unless
// --use_original_timestamps is given): the customer code from the configuration file and the
// node's options, read and echoed by the node's own code; the path keeps every pose unless
// --path_max_length says otherwise. The node's options that change nothing offline (the host's
// address, queues, diagnostics, raw recording) are echoed with "(no effect offline)".
Settings converter_settings(const ArgumentList& args, const ConverterOptions& options,
                            std::ostream& out);

// Converts the inputs into the outputs, all of them from one pass over the inputs; returns the
// exit status: 0 when solutions were written and every output is in place (all committed
// together), 1 otherwise with the reason on `err` and no output left. An output that is the
// same file as an input (the settings files read included) or another output is refused before
// anything is read; a part of a split output, as far as its name is known then, otherwise when
// it is opened. SIGINT, SIGTERM, SIGHUP and SIGPIPE stop the conversion. `progress` is where
// the progress line goes, null for none. The summary goes to `out`; when it cannot be written
// (a closed pipe), the outputs stay in place and the status is 1.
int run_conversion(const ConverterOptions& options, const Settings& settings, std::ostream& out,
                   std::ostream& err, std::ostream* progress);

// Asks a running conversion to stop, as Ctrl-C does: safe to call from a signal handler.
void request_conversion_stop();

// The text of --help.
std::string converter_usage();

}  // namespace orvex
