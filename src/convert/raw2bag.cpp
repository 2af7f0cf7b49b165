#include "convert/raw2bag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "convert/csv_writer.h"
#include "convert/offline_sink.h"
#include "convert/option_echo.h"
#include "io/atomic_output.h"
#include "io/same_file.h"
#include "io/stop_signals.h"
#include "settings/config_file.h"
#include "settings/params_file.h"
#include "settings/preparation.h"
#include "solution/fan_out_sink.h"
#include "solution/gnss_time.h"
#include "solution/receive_pipeline.h"
#include "solution/solution_publisher.h"

namespace orvex {
namespace {

// Every text the converter prints, apart from the node's own echo.
namespace text {
constexpr std::string_view kError = "[ERROR] ";
constexpr std::string_view kUnknownOption = "unknown option: ";
constexpr std::string_view kMissingValue = " needs a value";
constexpr std::string_view kBadCompression = "--compression takes none, bz2 or lz4, not ";
constexpr std::string_view kBadMcapCompression =
    "--compression takes none, zstd or lz4 for MCAP, not ";
constexpr std::string_view kBadFormat = "--format takes bag or mcap, not ";
constexpr std::string_view kBadProfile = "--mcap_profile takes ros2 or ros1, not ";
constexpr std::string_view kProfileWithoutMcap = "--mcap_profile applies to MCAP output only";
constexpr std::string_view kNoInput = "no input file given (\"-\" reads standard input)";
constexpr std::string_view kNoOutput = "no output given: -o OUTPUT.bag and/or --csv OUTPUT.csv";
constexpr std::string_view kBadSplitDuration =
    "--split_duration takes a number of seconds above 0, not ";
constexpr std::string_view kBadSplitSize = "--split_size takes a whole number of MB above 0, not ";
constexpr std::string_view kSplitWithoutBag =
    "--split_duration and --split_size split the bag: add -o";
// Composed as "the output in.ubx is the input in.ubx" and "the outputs a.bag and ./a.bag are
// the same file".
constexpr std::string_view kOutputIsInputStart = "the output ";
constexpr std::string_view kOutputIsInputMiddle = " is the input ";
constexpr std::string_view kSameOutputsStart = "the outputs ";
constexpr std::string_view kSameOutputsMiddle = " and ";
constexpr std::string_view kSameOutputsEnd = " are the same file";
// Composed as "[WARN] out_3.bag is not from this run: ...".
constexpr std::string_view kStalePartStart = "[WARN] ";
constexpr std::string_view kStalePartEnd =
    " is not from this run: an earlier split left it (and maybe more after it)";
// Composed as "s_3.bag (part 3 of s.bag)", "car.yaml (--params)".
constexpr std::string_view kPartStart = " (part ";
constexpr std::string_view kPartMiddle = " of ";
constexpr std::string_view kPartEnd = ")";
constexpr std::string_view kParamsInput = " (--params)";
constexpr std::string_view kConfigInput = " (the configuration file)";
constexpr std::string_view kStandardOutput = "standard output";
constexpr std::string_view kFileToDescriptorStart = "-o ";
constexpr std::string_view kFileToDescriptorEnd =
    ": a bag or MCAP file is written to a file, never to standard output or another "
    "descriptor (the table can go to standard output: --csv -)";
constexpr std::string_view kTableToDescriptorStart = "--csv ";
constexpr std::string_view kTableToDescriptorEnd =
    " names a descriptor other than standard output: the table goes to a file, or to standard "
    "output with --csv -";
// Composed as "[WARN] left by a conversion that was killed: d/.a.bag.orvex.tmp-Ab12Cd
// (177000000 bytes); no run writes it, it can be removed".
constexpr std::string_view kLeftoverStart = "[WARN] left by a conversion that was killed: ";
constexpr std::string_view kLeftoverMiddle = " (";
constexpr std::string_view kLeftoverEnd = " bytes); no run writes it, it can be removed";
constexpr std::string_view kBeyondRos2Time =
    "[WARN] a stamp after 2038-01-19T03:14:07Z does not fit ROS 2's builtin_interfaces/Time "
    "(int32 sec): the MCAP ros2 profile writes it as ROS 2 would, with a negative sec; "
    "--mcap_profile ros1 keeps it";
constexpr std::string_view kCannotRead = "cannot read ";
constexpr std::string_view kIsDirectory = "is a directory";
constexpr std::string_view kConfigCannotRead = "cannot read the configuration file ";
constexpr std::string_view kExists = " exists; add --force to replace it";
constexpr std::string_view kNotAFile =
    " is not a file: only a file (or a link to one) is ever replaced, never a device, a pipe or "
    "a folder; standard output is --csv -";
constexpr std::string_view kCannotWrite = "cannot write ";
constexpr std::string_view kNoSolutionFrame = "no solution frame in the input: nothing written";
constexpr std::string_view kAllRefusedStart = "no solution written: all ";
constexpr std::string_view kAllRefusedEnd =
    " solution frames were refused (time not valid): nothing written";
constexpr std::string_view kInterrupted = "interrupted: nothing written";
constexpr std::string_view kSummary = "Summary:";
// Composed as "   \tLooked for /home/me/configs/ORVEX.conf: ...", after the node's own line.
constexpr std::string_view kConfigLookedForStart = "   \tLooked for ";
constexpr std::string_view kConfigLookedForEnd =
    ": the defaults apply (customer_code 0); --config FILE reads another file";
}  // namespace text

constexpr std::size_t kReadBlock = 1 << 20;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);  // at most 10 updates a second

// The converter's own words; the node's options come from the node's option table.
constexpr std::array kOwnValueWords{
    "-o",       "--csv",          "--config",         "--params",    "--compression",
    "--format", "--mcap_profile", "--split_duration", "--split_size"};
constexpr std::array kOwnFlagWords{"--force", "--quiet", "-h", "--help"};

template <std::size_t N>
bool is_one_of(const std::array<const char*, N>& words, std::string_view word) {
    return std::any_of(words.begin(), words.end(),
                       [word](const char* known) { return word == known; });
}

// The node's option for "--name", or null.
const OptionRow* node_option(std::string_view word) {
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

bool takes_value(const OptionRow& row) {
    return !std::holds_alternative<bool Settings::*>(row.setting);
}

// As the node reads values: the word after `at`, unless it is itself an option.
bool has_value(const ArgumentList& args, std::size_t at) {
    return at + 1 < args.size() && args[at + 1].rfind("--", 0) != 0;
}

std::string error_text(int error_number) { return std::generic_category().message(error_number); }

// The inputs, opened up front so that an unreadable one stops the conversion before anything
// is written, and read in order as one stream.
class InputStream {
public:
    explicit InputStream(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            Input input{name, -1};
            if (name == "-") {
                input.fd = STDIN_FILENO;
            } else {
                input.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
                if (input.fd < 0) {
                    throw std::runtime_error(std::string(text::kCannotRead) + name + ": " +
                                             error_text(errno));
                }
            }
            inputs_.push_back(input);
            struct stat status {};
            if (::fstat(input.fd, &status) == 0) {
                if (S_ISDIR(status.st_mode)) {
                    throw std::runtime_error(std::string(text::kCannotRead) + name + ": " +
                                             std::string(text::kIsDirectory));
                }
                if (S_ISREG(status.st_mode)) {
                    total_size_ += static_cast<std::uint64_t>(status.st_size);
                } else {
                    size_known_ = false;
                }
            }
        }
    }
    ~InputStream() {
        for (const Input& input : inputs_) {
            if (input.fd > STDERR_FILENO) {
                ::close(input.fd);
            }
        }
    }
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;
    InputStream(InputStream&&) = delete;
    InputStream& operator=(InputStream&&) = delete;

    // Reads the next block into buffer; 0 at the end of the last input. Returns early, with
    // what it has (possibly nothing), when a signal interrupts the read.
    std::size_t read(std::uint8_t* buffer, std::size_t size) {
        while (current_ < inputs_.size()) {
            const ssize_t got = ::read(inputs_[current_].fd, buffer, size);
            if (got > 0) {
                bytes_read_ += static_cast<std::uint64_t>(got);
                return static_cast<std::size_t>(got);
            }
            if (got == 0) {
                ++current_;
                continue;
            }
            if (errno == EINTR) {
                return 0;
            }
            throw std::runtime_error(std::string(text::kCannotRead) + inputs_[current_].name +
                                     ": " + error_text(errno));
        }
        return 0;
    }
    bool done() const { return current_ >= inputs_.size(); }
    // Each input's name and the file it is, for comparing with the outputs.
    std::vector<io::NamedInput> named_inputs() const {
        std::vector<io::NamedInput> named;
        for (const Input& input : inputs_) {
            named.push_back({input.name, io::identity_of_open_file(input.fd)});
        }
        return named;
    }
    std::uint64_t bytes_read() const { return bytes_read_; }
    std::uint64_t total_size() const { return total_size_; }
    bool size_known() const { return size_known_; }

private:
    struct Input {
        std::string name;
        int fd;
    };
    std::vector<Input> inputs_;
    std::size_t current_ = 0;
    std::uint64_t bytes_read_ = 0;
    std::uint64_t total_size_ = 0;
    bool size_known_ = true;
};

struct Tally {
    std::uint64_t written = 0;
    std::uint64_t refused = 0;
    std::uint64_t trailing_bytes = 0;  // at the end of the input, in no complete frame
    std::optional<UnixTime> first_utc;
    std::optional<UnixTime> last_utc;
};

std::string format_bytes(std::uint64_t bytes) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << static_cast<double>(bytes) / 1e6 << " MB";
    return text.str();
}

// One line, rewritten in place, at most ten times a second.
class ProgressLine {
public:
    explicit ProgressLine(std::ostream* out) : out_(out) {}

    void update(const InputStream& input, const Tally& tally, bool final) {
        if (out_ == nullptr) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!final && now - last_ < kProgressInterval) {
            return;
        }
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        std::ostringstream line;
        line << '\r' << format_bytes(input.bytes_read());
        if (input.size_known() && input.total_size() > 0) {
            line << " of " << format_bytes(input.total_size()) << " (" << std::fixed
                 << std::setprecision(1)
                 << 100.0 * static_cast<double>(input.bytes_read()) /
                        static_cast<double>(input.total_size())
                 << "%)";
        }
        line << ", " << tally.written << " solutions";
        if (elapsed > 0.0) {
            line << ", " << std::fixed << std::setprecision(0)
                 << static_cast<double>(tally.written) / elapsed << " solutions/s";
            if (input.size_known() && input.bytes_read() > 0 &&
                input.total_size() >= input.bytes_read()) {
                const double left = elapsed *
                                    static_cast<double>(input.total_size() - input.bytes_read()) /
                                    static_cast<double>(input.bytes_read());
                line << ", " << std::setprecision(0) << left << " s left";
            }
        }
        line << "\x1b[K";
        *out_ << line.str();
        if (final) {
            *out_ << '\n';
        }
        out_->flush();
    }

private:
    std::ostream* out_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

std::string format_utc_line(const std::optional<UnixTime>& utc) {
    return utc ? format_utc(utc->sec, utc->nsec) : std::string("-");
}

// One output file and the sink that writes it, for the summary.
struct WrittenOutput {
    const OfflineSink* sink;
    const BagParts* bags;
};

void print_topic_counts(std::ostream& out, const OfflineSink& sink) {
    const std::string_view indent = "   ";
    for (const auto& [topic, count] : sink.topic_counts()) {
        out << indent << indent << std::left << std::setw(48) << topic << std::right << count
            << '\n';
    }
}

void print_summary(std::ostream& out, const InputStream& input, const FrameCounts& frames,
                   const Tally& tally, const std::vector<WrittenOutput>& outputs,
                   const std::string* csv, std::uint64_t csv_size) {
    const std::string_view indent = "   ";
    out << text::kSummary << '\n'
        << indent << "bytes read: " << input.bytes_read() << '\n'
        << indent << "frames: " << frames.solution_frames << " solution, " << frames.bad_checksum
        << " with a bad checksum, " << frames.frames - frames.solution_frames
        << " of other classes\n"
        << indent << "bytes at the end in no complete frame: " << tally.trailing_bytes << '\n'
        << indent << "solutions: " << tally.written << " written, " << tally.refused
        << " refused (time not valid)\n"
        << indent << "first UTC: " << format_utc_line(tally.first_utc) << '\n'
        << indent << "last UTC:  " << format_utc_line(tally.last_utc) << '\n';
    // The outputs get the same messages; only split parts (each with its own path) can make
    // their counts differ, and then each output's are listed after its files.
    bool same_counts = true;
    for (const WrittenOutput& output : outputs) {
        same_counts =
            same_counts && output.sink->topic_counts() == outputs.front().sink->topic_counts();
    }
    if (!outputs.empty() && same_counts) {
        out << indent << "messages per topic:\n";
        print_topic_counts(out, *outputs.front().sink);
    }
    for (const WrittenOutput& output : outputs) {
        for (const auto& [path, size] : output.bags->sizes()) {
            out << indent << format_name(output.bags->format()) << ": " << path << ", " << size
                << " bytes\n";
        }
        if (!same_counts) {
            out << indent << "messages per topic in these:\n";
            print_topic_counts(out, *output.sink);
        }
    }
    if (csv != nullptr) {
        out << indent << "table: " << *csv << ", " << csv_size << " bytes\n";
    }
}

// A positive, finite number of seconds, read whole.
std::int64_t parse_split_duration(const std::string& value) {
    std::size_t used = 0;
    double seconds = 0.0;
    try {
        seconds = std::stod(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != value.size() || !std::isfinite(seconds) || seconds <= 0.0 || seconds > 1e9) {
        throw std::invalid_argument(std::string(text::kBadSplitDuration) + value);
    }
    return std::llround(seconds * 1e9);
}

// A positive whole number of MB (MiB, as rosbag record counts them), in bytes.
std::uint64_t parse_split_size(const std::string& value) {
    std::size_t used = 0;
    unsigned long long megabytes = 0;
    try {
        megabytes = std::stoull(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != value.size() || value.front() == '-' || megabytes == 0 ||
        megabytes > (std::uint64_t{1} << 40)) {
        throw std::invalid_argument(std::string(text::kBadSplitSize) + value);
    }
    return static_cast<std::uint64_t>(megabytes) << 20;
}

// The [ERROR] text of a clash between outputs, or between an output and an input.
std::string clash_text(const io::Clash& clash) {
    if (clash.other_is_input) {
        return std::string(text::kOutputIsInputStart) + clash.output +
               std::string(text::kOutputIsInputMiddle) + clash.other;
    }
    return std::string(text::kSameOutputsStart) + clash.output +
           std::string(text::kSameOutputsMiddle) + clash.other + std::string(text::kSameOutputsEnd);
}

std::string output_error_text(const io::OutputError& error) {
    if (error.name_taken()) {
        return error.path() + std::string(text::kExists);
    }
    if (error.not_a_file()) {
        return error.path() + std::string(text::kNotAFile);
    }
    return std::string(text::kCannotWrite) + error.what();
}

bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// An output's format from --format or the name's extension, then the words that depend on it:
// --compression names a bag's or an MCAP file's compression, --mcap_profile an MCAP file's (a
// bag ignores it; that no output at all is MCAP is checked by the caller).
void resolve_format(RecordingFormat& format, const std::string& path,
                    const std::optional<std::string>& format_word,
                    const std::optional<std::string>& profile_word,
                    const std::optional<std::string>& compression_word) {
    if (format_word) {
        if (*format_word == "bag") {
            format.format = OutputFormat::kBag;
        } else if (*format_word == "mcap") {
            format.format = OutputFormat::kMcap;
        } else {
            throw std::invalid_argument(std::string(text::kBadFormat) + *format_word);
        }
    } else {
        format.format = ends_with(path, ".mcap") ? OutputFormat::kMcap : OutputFormat::kBag;
    }
    const bool mcap = format.format == OutputFormat::kMcap;
    if (profile_word) {
        if (*profile_word == "ros2") {
            format.mcap_profile = McapProfile::kRos2;
        } else if (*profile_word == "ros1") {
            format.mcap_profile = McapProfile::kRos1;
        } else {
            throw std::invalid_argument(std::string(text::kBadProfile) + *profile_word);
        }
    }
    if (!compression_word) {
        return;
    }
    const std::string& value = *compression_word;
    if (mcap) {
        if (value == "none") {
            format.mcap_compression = mcap::Compression::kNone;
        } else if (value == "zstd") {
            format.mcap_compression = mcap::Compression::kZstd;
        } else if (value == "lz4") {
            format.mcap_compression = mcap::Compression::kLz4;
        } else {
            throw std::invalid_argument(std::string(text::kBadMcapCompression) + value);
        }
    } else if (value == "none") {
        format.bag_compression = BagCompression::kNone;
    } else if (value == "bz2") {
        format.bag_compression = BagCompression::kBz2;
    } else if (value == "lz4") {
        format.bag_compression = BagCompression::kLz4;
    } else {
        throw std::invalid_argument(std::string(text::kBadCompression) + value);
    }
}

bool name_exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The node's reading of the configuration file; when the default file is missing, where it was
// looked for, since that depends on the working directory.
void print_customer_code(Settings& settings, std::ostream& out, const std::string& config_path,
                         bool default_path) {
    const bool missing = default_path && !std::ifstream(config_path);
    std::ostringstream reading;
    read_customer_code(settings, reading, config_path);
    std::string lines = reading.str();
    if (missing) {
        // After the node's second line, "   \tFile cannot be opened: ...".
        std::error_code error;
        const std::string absolute = std::filesystem::absolute(config_path, error).string();
        const std::size_t second_end = lines.find('\n', lines.find('\n') + 1);
        lines.insert(second_end + 1, std::string(text::kConfigLookedForStart) +
                                         (error ? config_path : absolute) +
                                         std::string(text::kConfigLookedForEnd) + '\n');
    }
    out << lines;
}

// How messages name an output: its name, and for a part of a split output which part of
// which it is.
std::string part_label(const std::string& base, const std::string& path, const SplitRule& split,
                       std::size_t index) {
    if (!split.splits()) {
        return path;
    }
    return path + std::string(text::kPartStart) + std::to_string(index) +
           std::string(text::kPartMiddle) + base + std::string(text::kPartEnd);
}

// A name that a part of a split output would take, once the split reaches it, and that is
// another output, an input or a settings file: the [ERROR] text naming both, before anything
// is written. The parts' names follow from the output's name, however many there will be.
std::optional<std::string> split_part_clash(
    const ConverterOptions& options,
    const std::vector<std::pair<std::string, std::string>>& settings_files) {
    if (!options.split.splits()) {
        return std::nullopt;
    }
    struct Other {
        std::string name;
        std::string label;
        bool input;
    };
    // Every -o is split, so no -o name is written as it is; two outputs' parts are one file
    // only when their first parts are, which the claims find.
    std::vector<Other> others;
    if (!options.csv_path.empty() && !options.csv_to_stdout) {
        others.push_back({options.csv_path, options.csv_path, false});
    }
    for (const std::string& input : options.inputs) {
        if (input != "-") {
            others.push_back({input, input, true});
        }
    }
    for (const auto& [name, label] : settings_files) {
        others.push_back({name, label, true});
    }
    for (const OutputFile& output : options.outputs) {
        for (const Other& other : others) {
            const auto index = BagParts::part_index(output.path, output.format.format, other.name);
            if (!index) {
                continue;
            }
            const std::string part =
                BagParts::part_path(output.path, output.format.format, options.split, *index);
            return clash_text(
                {part_label(output.path, part, options.split, *index), other.label, other.input});
        }
    }
    return std::nullopt;
}

// The temporary files that killed runs left in the outputs' folders, each named once.
void report_leftovers(const ConverterOptions& options, std::ostream& out) {
    std::vector<std::string> folders;
    const auto add = [&folders](const std::string& path) {
        const std::string folder = io::folder_of(path);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    };
    for (const OutputFile& output : options.outputs) {
        add(output.path);
    }
    if (!options.csv_path.empty() && !options.csv_to_stdout) {
        add(options.csv_path);
    }
    for (const std::string& folder : folders) {
        for (const io::Leftover& leftover : io::find_leftovers(folder)) {
            out << text::kLeftoverStart << leftover.path << text::kLeftoverMiddle << leftover.size
                << text::kLeftoverEnd << '\n';
        }
    }
}

// Once per run: a stamp that ROS 2's time cannot hold went into an MCAP file of the ros2
// profile.
void warn_beyond_ros2_time(const std::vector<std::unique_ptr<BagParts>>& bags, bool& warned,
                           std::ostream& out) {
    if (warned) {
        return;
    }
    for (const auto& parts : bags) {
        if (parts->stamp_beyond_ros2_time()) {
            out << text::kBeyondRos2Time << '\n';
            warned = true;
            return;
        }
    }
}

}  // namespace

void request_conversion_stop() { io::StopSignals::request(); }

std::string converter_usage() {
    return "Usage: orvex_raw2bag [options] -o OUTPUT.bag|OUTPUT.mcap [-o ...] [--csv OUTPUT.csv]\n"
           "                     INPUT...\n"
           "       orvex_raw2bag [options] --csv OUTPUT.csv INPUT...\n"
           "\n"
           "Converts raw recordings of the fusion host's stream (--record_raw of the node, or\n"
           "any byte capture of its port) into a ROS bag and/or a table, with the node's own\n"
           "decoding and messages. INPUT files are read in order as one stream; \"-\" reads\n"
           "standard input. Headers and bag times carry the solution's UTC time (week and time\n"
           "of week, less the leap seconds), as the node's --use_gnss_time.\n"
           "\n"
           "Outputs:\n"
           "  -o FILE                    bag (format 2.0), or MCAP for a name ending in .mcap,\n"
           "                             with every topic the node publishes for these\n"
           "                             options; /tf as tf2_msgs/TFMessage, /path once at the\n"
           "                             end, no /diagnostics; -o again for more outputs\n"
           "                             from the same pass (-o drive.bag -o drive.mcap),\n"
           "                             all in place or none\n"
           "  --format bag|mcap          the format of every -o whatever its name\n"
           "  --mcap_profile ros2|ros1   MCAP only: ros2 (default) as ros2 bag records, CDR\n"
           "                             messages with ros2msg schemas and QoS; ros1 the bag's\n"
           "                             own bytes with ros1msg schemas\n"
           "  --csv FILE                 one row per solution, units in the header row; \"-\" (or\n"
           "                             /dev/stdout) writes it to standard output as it is\n"
           "                             made, and the console's lines go to standard error\n"
           "  --compression NAME         compression of the chunks, one word for both formats\n"
           "                             with the values of each output's format: bag\n"
           "                             none|bz2|lz4 (default none), MCAP none|zstd|lz4\n"
           "                             (default zstd)\n"
           "  --split_duration SECONDS   split the output as rosbag record --split does:\n"
           "                             FILE_0.bag (or .mcap), FILE_1.bag, ..., a new part\n"
           "                             before the first solution more than SECONDS after\n"
           "                             the part's first\n"
           "  --split_size MB            a new part before the solution that would take it to MB\n"
           "                             (1 MB = 1048576 bytes) on the disk, counting what waits\n"
           "                             in memory at its size before compression: a part is at\n"
           "                             most MB plus one solution's messages; each part has\n"
           "                             its own /path with its own poses\n"
           "  --force                    replace existing outputs: files, or links that lead to\n"
           "                             files (never a device, an input or a settings file)\n"
           "  --quiet                    no progress line and no option echo\n"
           "  --config FILE              configuration file (default configs/ORVEX.conf)\n"
           "  --params FILE              the node's private parameters as YAML (as roslaunch\n"
           "                             loads config/orvex.yaml); options given here win\n"
           "\n"
           "Every option of the node, with the node's meaning:\n"
           "  --topic_prefix PREFIX, --enable_odom, --enable_pose, --odom_only, --pose_only,\n"
           "  --odom_twist_covariance, --pose_enu_frame FRAME, --remove_pos_offset,\n"
           "  --publish_to_tf, --published_frame FRAME, --publish_path, --path_max_length N\n"
           "  (default 0: every pose), --publish_ref_station, --publish_navsatfix,\n"
           "  --navsatfix_frame FRAME, --publish_imu, --leap_seconds N (default 18),\n"
           "  --use_original_timestamps (time of week as seconds after 1970 instead of UTC);\n"
           "  the others (--ip, --port, --publisher_queue_size, --publish_diagnostics, ...) are\n"
           "  accepted and have no effect offline.\n"
           "\n"
           "Exit status: 0 when solutions were written and every output is in place; 1 for\n"
           "unreadable input, an output that is an input (--params and --config included) or\n"
           "another output (a split's parts included), unwritable output, an input without any\n"
           "solution or a stop (Ctrl-C, SIGTERM, SIGHUP), with nothing left under the output\n"
           "names; 1 also when the summary cannot be written (a closed standard output), with\n"
           "the outputs in place.\n";
}

ConverterOptions parse_converter_options(const ArgumentList& args) {
    ConverterOptions options;
    std::optional<std::string> format_word;
    std::optional<std::string> profile_word;
    std::optional<std::string> compression_word;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (is_one_of(kOwnValueWords, word)) {
            if (!has_value(args, i)) {
                throw std::invalid_argument(word + std::string(text::kMissingValue));
            }
            const std::string& value = args[++i];
            if (word == "-o") {
                options.outputs.push_back({value, RecordingFormat{}});
            } else if (word == "--csv") {
                options.csv_path = value;
            } else if (word == "--config") {
                options.config_path = value;
            } else if (word == "--params") {
                options.params_path = value;
            } else if (word == "--split_duration") {
                options.split.duration_ns = parse_split_duration(value);
            } else if (word == "--split_size") {
                options.split.size_bytes = parse_split_size(value);
            } else if (word == "--format") {
                format_word = value;
            } else if (word == "--mcap_profile") {
                profile_word = value;
            } else {
                compression_word = value;
            }
        } else if (is_one_of(kOwnFlagWords, word)) {
            options.force = options.force || word == "--force";
            options.quiet = options.quiet || word == "--quiet";
            options.help = options.help || word == "-h" || word == "--help";
        } else if (const OptionRow* row = node_option(word)) {
            if (takes_value(*row) && has_value(args, i)) {
                ++i;  // without one the node keeps its default, as it does
            }
        } else if (word.size() > 1 && word[0] == '-') {
            throw std::invalid_argument(std::string(text::kUnknownOption) + word);
        } else {
            options.inputs.push_back(word);
        }
    }
    if (options.help) {
        return options;
    }
    if (options.inputs.empty()) {
        throw std::invalid_argument(std::string(text::kNoInput));
    }
    if (options.outputs.empty() && options.csv_path.empty()) {
        throw std::invalid_argument(std::string(text::kNoOutput));
    }
    if (options.split.splits() && options.outputs.empty()) {
        throw std::invalid_argument(std::string(text::kSplitWithoutBag));
    }
    bool any_mcap = false;
    for (OutputFile& output : options.outputs) {
        resolve_format(output.format, output.path, format_word, profile_word, std::nullopt);
        any_mcap = any_mcap || output.format.format == OutputFormat::kMcap;
    }
    if (profile_word && !any_mcap) {
        throw std::invalid_argument(std::string(text::kProfileWithoutMcap));
    }
    for (OutputFile& output : options.outputs) {
        resolve_format(output.format, output.path, format_word, profile_word, compression_word);
        if (output.path == "-" || io::descriptor_named(output.path)) {
            throw std::invalid_argument(std::string(text::kFileToDescriptorStart) + output.path +
                                        std::string(text::kFileToDescriptorEnd));
        }
    }
    if (!options.csv_path.empty()) {
        const std::optional<int> descriptor = io::descriptor_named(options.csv_path);
        if (descriptor && *descriptor != STDOUT_FILENO) {
            throw std::invalid_argument(std::string(text::kTableToDescriptorStart) +
                                        options.csv_path +
                                        std::string(text::kTableToDescriptorEnd));
        }
        options.csv_to_stdout = options.csv_path == "-" || descriptor.has_value();
    }
    return options;
}

Settings converter_settings(const ArgumentList& args, const ConverterOptions& options,
                            std::ostream& out) {
    Settings settings;
    settings.path_max_length = 0;  // offline the path is written once: every pose
    const std::string config_path = options.config_path.value_or(config_file_path);
    if (options.config_path && !std::ifstream(config_path)) {
        throw std::runtime_error(std::string(text::kConfigCannotRead) + config_path);
    }
    const PrivateParameters parameters =
        options.params_path ? read_params_file(*options.params_path) : PrivateParameters{};

    // The node's reader sees the node's words only, less those that change nothing offline;
    // offline the stamps are the GNSS time unless the time of week is asked for.
    ArgumentList node_args;
    std::ostringstream no_effect;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0 && is_one_of(kOwnValueWords, args[i])) {
            ++i;  // its value: checked by parse_converter_options
            continue;
        }
        if (i > 0 && is_one_of(kOwnFlagWords, args[i])) {
            continue;
        }
        const OptionRow* row = i > 0 ? node_option(args[i]) : nullptr;
        if (row != nullptr && row->live_only) {
            std::optional<std::string> value;
            if (takes_value(*row) && has_value(args, i)) {
                value = args[++i];
            }
            no_effect << no_effect_offline_line(row->name, value);
            continue;
        }
        node_args.push_back(args[i]);
    }
    const OfflineParameters file = offline_parameters(args, parameters, out, settings);
    for (const auto& [name, value] : file.live_only) {
        no_effect << no_effect_offline_line(name, value);
    }
    std::ostringstream not_shown;  // reported above
    OptionSource source(node_args, file.offline, not_shown);
    if (!source.found("--use_original_timestamps")) {
        node_args.emplace_back("--use_gnss_time");
    }
    print_customer_code(settings, out, config_path, !options.config_path);
    std::ostringstream echo;
    read_options(source, settings, echo);
    // The echo ends with an empty line; the options without effect go before it.
    std::string lines = echo.str();
    if (!lines.empty() && lines.back() == '\n') {
        lines.pop_back();
    }
    out << lines << no_effect.str() << '\n';
    return settings;
}

int run_conversion(const ConverterOptions& options, const Settings& settings, std::ostream& out,
                   std::ostream& err, std::ostream* progress) {
    const io::StopSignals stop_signals(true);

    const auto fail = [&err](std::string_view message) {
        err << text::kError << message << std::endl;
        return 1;
    };

    try {
        InputStream input(options.inputs);
        report_leftovers(options, out);
        // No output may be an input (a settings file read included) or another output, with
        // or without --force: checked for the names known now, for every name that a part of
        // a split output would take, and for each part again when it is opened.
        std::vector<io::NamedInput> inputs = input.named_inputs();
        std::vector<std::pair<std::string, std::string>> settings_files;  // name, label
        if (options.params_path) {
            settings_files.emplace_back(*options.params_path,
                                        *options.params_path + std::string(text::kParamsInput));
        }
        const std::string config_path = options.config_path.value_or(config_file_path);
        settings_files.emplace_back(config_path, config_path + std::string(text::kConfigInput));
        for (const auto& [name, label] : settings_files) {
            inputs.push_back({label, io::identity_of(name)});
        }
        if (const auto clash = split_part_clash(options, settings_files)) {
            return fail(*clash);
        }
        io::OutputClaims claims(inputs);
        const auto claim = [&claims](const std::string& path, const std::string& label) {
            if (const auto clash = claims.claim(path, label)) {
                throw std::runtime_error(clash_text(*clash));
            }
        };
        for (const OutputFile& output : options.outputs) {
            const std::string first =
                BagParts::part_path(output.path, output.format.format, options.split, 0);
            claim(first, part_label(output.path, first, options.split, 0));
        }
        if (options.csv_to_stdout) {
            claim("/proc/self/fd/1", std::string(text::kStandardOutput));
        } else if (!options.csv_path.empty()) {
            claim(options.csv_path, options.csv_path);
        }
        std::vector<std::unique_ptr<BagParts>> bags;
        for (const OutputFile& output : options.outputs) {
            bags.push_back(std::make_unique<BagParts>(
                output.path, options.force, output.format, settings, options.split,
                [&claim, &output, &options](const std::string& path, std::size_t index) {
                    if (index > 0) {
                        claim(path, part_label(output.path, path, options.split, index));
                    }
                }));
        }
        std::unique_ptr<io::AtomicOutput> csv_file;
        std::unique_ptr<CsvWriter> csv;
        if (options.csv_to_stdout) {
            csv = std::make_unique<CsvWriter>(STDOUT_FILENO, std::string(text::kStandardOutput),
                                              settings);
        } else if (!options.csv_path.empty()) {
            csv_file = std::make_unique<io::AtomicOutput>(options.csv_path, options.force);
            csv = std::make_unique<CsvWriter>(csv_file->fd(), options.csv_path, settings);
        }

        // A split bag's sink keeps each part's path itself: the pipeline needs the newest pose
        // only.
        Settings pipeline_settings = settings;
        if (options.split.splits()) {
            pipeline_settings.path_max_length = 1;
        }
        // One sink per output file, the table with the first; several outputs are fed the same
        // messages through fan-out sinks.
        std::vector<std::unique_ptr<OfflineSink>> sinks;
        for (std::size_t i = 0; i < std::max<std::size_t>(bags.size(), 1); ++i) {
            sinks.push_back(std::make_unique<OfflineSink>(
                settings, i < bags.size() ? bags[i].get() : nullptr, i == 0 ? csv.get() : nullptr));
        }
        std::vector<std::unique_ptr<FanOutSink>> fan_outs;
        SolutionSink* sink = sinks.front().get();
        for (std::size_t i = 1; i < sinks.size(); ++i) {
            fan_outs.push_back(std::make_unique<FanOutSink>(*sink, *sinks[i]));
            sink = fan_outs.back().get();
        }
        SolutionPublisher publisher(pipeline_settings, out, *sink);
        Tally tally;
        publisher.set_solution_observer(
            [&tally, &settings](const SolutionRecord& record, bool published) {
                if (!published) {
                    ++tally.refused;
                    return;
                }
                ++tally.written;
                const std::optional<UnixTime> utc =
                    utc_from_gnss(record.week, record.tow, settings.leap_seconds);
                if (utc) {
                    if (!tally.first_utc) {
                        tally.first_utc = utc;
                    }
                    tally.last_utc = utc;
                }
            });

        ReceivePipeline pipeline(publisher);

        ProgressLine progress_line(progress);
        std::vector<std::uint8_t> block(kReadBlock);
        bool warned_ros2_time = false;
        while (!io::StopSignals::requested() && !input.done()) {
            const std::size_t got = input.read(block.data(), block.size());
            pipeline.feed(block.data(), got);
            warn_beyond_ros2_time(bags, warned_ros2_time, out);
            progress_line.update(input, tally, false);
        }
        // Frames may wait behind a false start that the input ended before; a truncated last
        // frame is counted.
        pipeline.finish();
        warn_beyond_ros2_time(bags, warned_ros2_time, out);
        tally.trailing_bytes = pipeline.bytes_after_last_frame();
        progress_line.update(input, tally, true);
        if (io::StopSignals::requested()) {
            return fail(text::kInterrupted);
        }
        for (const auto& offline_sink : sinks) {
            offline_sink->finish();
        }
        for (const auto& parts : bags) {
            parts->close();
        }
        if (csv) {
            csv->close();
        }

        if (pipeline.counts().solution_frames == 0) {
            return fail(text::kNoSolutionFrame);
        }
        if (tally.written == 0) {
            return fail(std::string(text::kAllRefusedStart) + std::to_string(tally.refused) +
                        std::string(text::kAllRefusedEnd));
        }
        const std::uint64_t csv_size = csv ? csv->bytes_written() : 0;
        std::vector<io::AtomicOutput*> files;
        std::vector<WrittenOutput> written;
        for (std::size_t i = 0; i < bags.size(); ++i) {
            const std::vector<io::AtomicOutput*> parts = bags[i]->files();
            files.insert(files.end(), parts.begin(), parts.end());
            written.push_back({sinks[i].get(), bags[i].get()});
        }
        if (csv_file) {
            files.push_back(csv_file.get());
        }
        if (io::StopSignals::requested()) {
            return fail(text::kInterrupted);
        }
        io::commit_together(files);
        const std::string csv_name =
            options.csv_to_stdout ? std::string(text::kStandardOutput) : options.csv_path;
        print_summary(out, input, pipeline.counts(), tally, written, csv ? &csv_name : nullptr,
                      csv_size);
        for (std::size_t i = 0; i < bags.size() && options.split.splits(); ++i) {
            const OutputFile& output = options.outputs[i];
            const std::string next = BagParts::part_path(output.path, output.format.format,
                                                         options.split, bags[i]->sizes().size());
            if (name_exists(next)) {
                out << text::kStalePartStart << next << text::kStalePartEnd << '\n';
            }
        }
        // A summary that cannot be written (a closed pipe) is a failure like any output's.
        errno = 0;
        out.flush();
        if (!out) {
            const int error_number = errno != 0 ? errno : EIO;
            return fail(std::string(text::kStandardOutput) + ": " + error_text(error_number));
        }
        return 0;
    } catch (const io::OutputError& e) {
        return fail(output_error_text(e));
    } catch (const std::system_error& e) {
        // A failed write: its text names the output; standard output is named as it is.
        const std::string what = e.what();
        if (what.rfind(text::kStandardOutput, 0) == 0) {
            return fail(what);
        }
        return fail(std::string(text::kCannotWrite) + what);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace orvex
