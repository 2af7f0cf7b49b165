/*
 * Turns the converter's command line into ConverterOptions. The --ros-args blocks are read first:
 * remaps, log levels and other arguments with no offline effect throw, while parameter files and
 * parameters are kept. The remaining words are matched against two fixed tables of the converter's
 * own words, whose entries write into a ReadWords, then against the node's option table, whose
 * words are skipped together with their values. Any other word starting with '-' is an error, and
 * the rest are inputs. After the loop the format, profile and compression words are resolved for
 * each output, and the outputs and the table are checked against descriptor names.
 */
#include "convert/converter_arguments.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <variant>

#include "convert/converter_text.h"
#include "convert/format_choice.h"
#include "io/same_file.h"
#include "settings/config_file.h"
#include "settings/ros2_arguments.h"

namespace orvex {
namespace {

// As the node reads values: the word after `at`, unless it is itself an option.
bool has_value(const ArgumentList& args, std::size_t at) {
    // rfind at position 0 only tests the prefix: "--x" is taken as the next option, while "-5" or
    // "-" still count as a value.
    return at + 1 < args.size() && args[at + 1].rfind("--", 0) != 0;
}

// A positive, finite number of seconds, read whole.
std::int64_t parse_split_duration(const std::string& value) {
    std::size_t used = 0;
    double seconds = 0.0;
    try {
        // A failed stod (no digits, out of range) sets used to 0, so the check below refuses it
        // with the same message.
        seconds = std::stod(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The whole word must be read: "10s" stops after 2 of 3 characters and is refused. The
    // 1e9-second cap keeps the nanoseconds within int64.
    if (used != value.size() || !std::isfinite(seconds) || seconds <= 0.0 || seconds > 1e9) {
        throw std::invalid_argument(std::string(converter_text::kBadSplitDuration) + value);
    }
    // Rounds to whole nanoseconds: "1.5" gives 1500000000.
    return std::llround(seconds * 1e9);
}

// A positive whole number of MB (MiB, as rosbag record counts them), in bytes.
std::uint64_t parse_split_size(const std::string& value) {
    std::size_t used = 0;
    unsigned long long megabytes = 0;
    try {
        // stoull also accepts a leading minus and wraps it, which is why the check below refuses a
        // word starting with '-'.
        megabytes = std::stoull(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The 2^40 cap keeps the shift by 20 within 64 bits, at most 2^60.
    if (used != value.size() || value.front() == '-' || megabytes == 0 ||
        megabytes > (std::uint64_t{1} << 40)) {
        throw std::invalid_argument(std::string(converter_text::kBadSplitSize) + value);
    }
    // MiB to bytes: "100" gives 104857600.
    return static_cast<std::uint64_t>(megabytes) << 20;
}

// What the converter's own words give while they are read: the options, and the words that
// decide each output's format once all are read.
struct ReadWords {
    ConverterOptions options;
    // The format, profile and compression words are kept as given until every word is read, so
    // each applies to every -o wherever it appears.
    std::optional<std::string> format_word;
    std::optional<std::string> profile_word;
    std::optional<std::string> compression_word;
};

// One of the converter's own words; the node's options come from the node's option table.
template <typename Set>
struct OwnWord {
    std::string_view word;
    // A captureless lambda converts to this function pointer, which lets the tables below be
    // constexpr.
    Set set;
};
using ValueWord = OwnWord<void (*)(ReadWords& read, const std::string& value)>;
using FlagWord = OwnWord<void (*)(ReadWords& read)>;

// Apart from -o, which appends, a repeated value word overwrites the earlier value, so the last
// one wins.
constexpr std::array<ValueWord, 9> kValueWords{{
    {"-o",
     [](ReadWords& read, const std::string& value) {
         // The format starts as a default and is filled in by resolve_format after all words are
         // read.
         read.options.outputs.push_back({value, RecordingFormat{}});
     }},
    {"--csv", [](ReadWords& read, const std::string& value) { read.options.csv_path = value; }},
    {"--config",
     [](ReadWords& read, const std::string& value) { read.options.config_path = value; }},
    {"--params",
     [](ReadWords& read, const std::string& value) { read.options.params_path = value; }},
    {"--compression",
     [](ReadWords& read, const std::string& value) { read.compression_word = value; }},
    {"--format", [](ReadWords& read, const std::string& value) { read.format_word = value; }},
    {"--mcap_profile",
     [](ReadWords& read, const std::string& value) { read.profile_word = value; }},
    {"--split_duration",
     [](ReadWords& read, const std::string& value) {
         read.options.split.duration_ns = parse_split_duration(value);
     }},
    {"--split_size",
     [](ReadWords& read, const std::string& value) {
         read.options.split.size_bytes = parse_split_size(value);
     }},
}};
constexpr std::array<FlagWord, 4> kFlagWords{{
    {"--force", [](ReadWords& read) { read.options.force = true; }},
    {"--quiet", [](ReadWords& read) { read.options.quiet = true; }},
    {"-h", [](ReadWords& read) { read.options.help = true; }},
    {"--help", [](ReadWords& read) { read.options.help = true; }},
}};

// The entry of `words` for `word`, or null.
template <typename Word, std::size_t N>
const Word* own_word(const std::array<Word, N>& words, std::string_view word) {
    // Linear search; the first entry whose word matches exactly is returned.
    for (const Word& known : words) {
        if (known.word == word) {
            return &known;
        }
    }
    return nullptr;
}

}  // namespace

// converter_settings uses these two tests to drop the converter's words before the node's reader
// sees the arguments.
bool is_converter_value_word(std::string_view word) {
    return own_word(kValueWords, word) != nullptr;
}

bool is_converter_flag_word(std::string_view word) { return own_word(kFlagWords, word) != nullptr; }

const OptionRow* node_option(std::string_view word) {
    // Only "--" words can name a node option; the rest of the word must equal a row's name
    // exactly.
    if (word.substr(0, 2) != "--") {
        return nullptr;
    }
    const std::string_view name = word.substr(2);
    for (const OptionRow& row : option_rows()) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

bool node_option_has_value(const ArgumentList& args, std::size_t at, const OptionRow& row) {
    // A row whose setting is a bool member takes no value, so the next word is read on its own
    // even when it is no option.
    return !std::holds_alternative<bool Settings::*>(row.setting) && has_value(args, at);
}

std::string config_path_of(const ConverterOptions& options) {
    return options.config_path.value_or(config_file_path);
}

ConverterOptions parse_converter_options(const ArgumentList& given) {
    ReadWords read;
    ConverterOptions& options = read.options;
    Ros2Arguments ros2 = parse_ros2_arguments(given, false);
    // Names, log levels and the rest have nothing to act on offline: refused, not ignored.
    std::string refused;
    // Only the first refused kind is named, checked in this order: remaps, log levels, then the
    // others.
    if (!ros2.remaps.empty()) {
        refused = "--remap";
    } else if (!ros2.log_levels.empty()) {
        refused = "--log-level " + ros2.log_levels.front();
    } else if (!ros2.accepted_without_effect.empty()) {
        refused = ros2.accepted_without_effect.front();
    }
    if (!refused.empty()) {
        throw RosArgumentError(refused + std::string(converter_text::kRos2ArgumentOffline));
    }
    options.ros2_params_files = ros2.params_files;
    options.ros2_parameters = parameters_for(ros2, std::string(converter_text::kRos2NodeName));
    options.program_args = std::move(ros2.program_args);
    const ArgumentList& args = options.program_args;
    // Starts at 1 to skip the program path.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (const ValueWord* own = own_word(kValueWords, word)) {
            if (!has_value(args, i)) {
                throw std::invalid_argument(word + std::string(converter_text::kMissingValue));
            }
            // Advancing i consumes the value, so it is never read again as an input or an option.
            own->set(read, args[++i]);
        } else if (const FlagWord* flag = own_word(kFlagWords, word)) {
            flag->set(read);
        } else if (const OptionRow* row = node_option(word)) {
            if (node_option_has_value(args, i, *row)) {
                ++i;  // without one the node keeps its default, as it does
            }
        } else if (word.size() > 1 && word[0] == '-') {
            throw std::invalid_argument(std::string(converter_text::kUnknownOption) + word);
        } else {
            options.inputs.push_back(word);
        }
    }
    // Help returns before the checks below, so it works without inputs or outputs.
    if (options.help) {
        return options;
    }
    if (options.inputs.empty()) {
        throw std::invalid_argument(std::string(converter_text::kNoInput));
    }
    // A table alone is a valid output; splitting, checked next, needs a bag or MCAP file.
    if (options.outputs.empty() && options.csv_path.empty()) {
        throw std::invalid_argument(std::string(converter_text::kNoOutput));
    }
    if (options.split.splits() && options.outputs.empty()) {
        throw std::invalid_argument(std::string(converter_text::kSplitWithoutBag));
    }
    bool any_mcap = false;
    // This first pass leaves out compression to learn whether any output is MCAP, so a profile
    // without MCAP is reported before any compression name is checked.
    for (OutputFile& output : options.outputs) {
        resolve_format(output.format, output.path, read.format_word, read.profile_word,
                       std::nullopt);
        any_mcap = any_mcap || output.format.format == OutputFormat::kMcap;
    }
    if (read.profile_word && !any_mcap) {
        throw std::invalid_argument(std::string(converter_text::kProfileWithoutMcap));
    }
    for (OutputFile& output : options.outputs) {
        resolve_format(output.format, output.path, read.format_word, read.profile_word,
                       read.compression_word);
        // "-" and any name of a descriptor are refused for bag and MCAP files.
        if (output.path == "-" || io::descriptor_named(output.path)) {
            throw std::invalid_argument(std::string(converter_text::kFileToDescriptorStart) +
                                        output.path +
                                        std::string(converter_text::kFileToDescriptorEnd));
        }
    }
    if (!options.csv_path.empty()) {
        const std::optional<int> descriptor = io::descriptor_named(options.csv_path);
        // Only a descriptor name for standard output is allowed for the table; csv_to_stdout then
        // covers both it and "-".
        if (descriptor && *descriptor != STDOUT_FILENO) {
            throw std::invalid_argument(std::string(converter_text::kTableToDescriptorStart) +
                                        options.csv_path +
                                        std::string(converter_text::kTableToDescriptorEnd));
        }
        options.csv_to_stdout = options.csv_path == "-" || descriptor.has_value();
    }
    return options;
}

}  // namespace orvex
