#include "convert/raw2bag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
#include "settings/config_file.h"
#include "settings/preparation.h"
#include "solution/gnss_time.h"
#include "solution/receive_pipeline.h"
#include "solution/solution_publisher.h"

namespace orvex {
namespace {

volatile std::sig_atomic_t g_conversion_stop = 0;

// Every text the converter prints, apart from the node's own echo.
namespace text {
constexpr std::string_view kError = "[ERROR] ";
constexpr std::string_view kUnknownOption = "unknown option: ";
constexpr std::string_view kMissingValue = " needs a value";
constexpr std::string_view kBadCompression = "--compression takes none, bz2 or lz4, not ";
constexpr std::string_view kNoInput = "no input file given (\"-\" reads standard input)";
constexpr std::string_view kNoOutput = "no output given: -o OUTPUT.bag and/or --csv OUTPUT.csv";
constexpr std::string_view kSameOutput = "the bag and the table cannot be the same file: ";
constexpr std::string_view kCannotRead = "cannot read ";
constexpr std::string_view kIsDirectory = "is a directory";
constexpr std::string_view kConfigCannotRead = "cannot read the configuration file ";
constexpr std::string_view kExists = " exists; add --force to replace it";
constexpr std::string_view kCannotWrite = "cannot write ";
constexpr std::string_view kNoSolutionFrame = "no solution frame in the input: nothing written";
constexpr std::string_view kAllRefusedStart = "no solution written: all ";
constexpr std::string_view kAllRefusedEnd =
    " solution frames were refused (time not valid): nothing written";
constexpr std::string_view kInterrupted = "interrupted: nothing written";
constexpr std::string_view kSummary = "Summary:";
}  // namespace text

constexpr std::size_t kReadBlock = 1 << 20;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);  // at most 10 updates a second

// The converter's own words that take a value, and those that stand alone; the node's options
// it takes come from the node's option table.
constexpr std::array kValueWords{"-o", "--csv", "--config", "--compression"};
constexpr std::array kFlagWords{"--force", "--quiet", "-h", "--help"};
// Words of the converter only: the node's option reader must not see them.
constexpr std::array kOwnWords{"-o", "--csv", "--config", "--compression", "--force", "--quiet"};

template <std::size_t N>
bool is_one_of(const std::array<const char*, N>& words, std::string_view word) {
    return std::any_of(words.begin(), words.end(),
                       [word](const char* known) { return word == known; });
}

// The row of the node's option that the converter takes under this word, or null.
const OptionRow* offline_option(std::string_view word) {
    if (word.substr(0, 2) != "--") {
        return nullptr;
    }
    for (const OptionRow& row : option_rows()) {
        if (row.offline && row.name == word.substr(2)) {
            return &row;
        }
    }
    return nullptr;
}

bool takes_value(std::string_view word) {
    const OptionRow* option = offline_option(word);
    return is_one_of(kValueWords, word) ||
           (option != nullptr && !std::holds_alternative<bool Settings::*>(option->setting));
}

bool stands_alone(std::string_view word) {
    const OptionRow* option = offline_option(word);
    return is_one_of(kFlagWords, word) ||
           (option != nullptr && std::holds_alternative<bool Settings::*>(option->setting));
}

std::string error_text(int error_number) { return std::generic_category().message(error_number); }

// A file written under a temporary name beside its final name, and renamed when complete; the
// temporary file is removed when the object goes without commit().
class AtomicOutput {
public:
    AtomicOutput(std::string path, bool force) : path_(std::move(path)), force_(force) {
        const std::size_t slash = path_.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
        std::string pattern = folder + "." + name + ".tmp-XXXXXX";
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0) {
            throw std::runtime_error(std::string(text::kCannotWrite) + path_ + ": " +
                                     error_text(errno));
        }
        temp_path_ = pattern;
        // mkstemp creates the file for its owner only; the result gets the usual mode.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
    }
    ~AtomicOutput() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!committed_) {
            ::unlink(temp_path_.c_str());
        }
    }
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;
    AtomicOutput(AtomicOutput&&) = delete;
    AtomicOutput& operator=(AtomicOutput&&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Closes the file and gives it its final name; without force an output that appeared
    // meanwhile is not replaced.
    void commit() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            throw std::runtime_error(std::string(text::kCannotWrite) + path_ + ": " +
                                     error_text(errno));
        }
        const unsigned int flags = force_ ? 0 : RENAME_NOREPLACE;
        if (::renameat2(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, path_.c_str(), flags) != 0) {
            if (errno == EEXIST) {
                throw std::runtime_error(path_ + std::string(text::kExists));
            }
            throw std::runtime_error(std::string(text::kCannotWrite) + path_ + ": " +
                                     error_text(errno));
        }
        committed_ = true;
    }

private:
    std::string path_;
    bool force_;
    std::string temp_path_;
    int fd_ = -1;
    bool committed_ = false;
};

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

void print_summary(std::ostream& out, const InputStream& input, const FrameCounts& frames,
                   const Tally& tally, const OfflineSink& sink, const AtomicOutput* bag,
                   std::uint64_t bag_size, const AtomicOutput* csv, std::uint64_t csv_size) {
    const std::string_view indent = "   ";
    out << text::kSummary << '\n'
        << indent << "bytes read: " << input.bytes_read() << '\n'
        << indent << "frames: " << frames.solution_frames << " solution, " << frames.bad_checksum
        << " with a bad checksum, " << frames.frames - frames.solution_frames
        << " of other classes\n"
        << indent << "solutions: " << tally.written << " written, " << tally.refused
        << " refused (time not valid)\n"
        << indent << "first UTC: " << format_utc_line(tally.first_utc) << '\n'
        << indent << "last UTC:  " << format_utc_line(tally.last_utc) << '\n';
    if (bag != nullptr) {
        out << indent << "messages per topic:\n";
        for (const auto& [topic, count] : sink.topic_counts()) {
            out << indent << indent << std::left << std::setw(48) << topic << std::right << count
                << '\n';
        }
        out << indent << "bag: " << bag->path() << ", " << bag_size << " bytes\n";
    }
    if (csv != nullptr) {
        out << indent << "table: " << csv->path() << ", " << csv_size << " bytes\n";
    }
    out.flush();
}

void on_stop_signal(int /*signal_number*/) { g_conversion_stop = 1; }

}  // namespace

void request_conversion_stop() { g_conversion_stop = 1; }

std::string converter_usage() {
    return "Usage: orvex_raw2bag [options] -o OUTPUT.bag [--csv OUTPUT.csv] INPUT...\n"
           "       orvex_raw2bag [options] --csv OUTPUT.csv INPUT...\n"
           "\n"
           "Converts raw recordings of the fusion host's stream (--record_raw of the node, or\n"
           "any byte capture of its port) into a ROS bag and/or a table, with the node's own\n"
           "decoding and messages. INPUT files are read in order as one stream; \"-\" reads\n"
           "standard input. Headers and bag times carry the solution's UTC time (week and time\n"
           "of week, less the leap seconds), as the node's --use_gnss_time.\n"
           "\n"
           "Outputs:\n"
           "  -o FILE                    bag (format 2.0) with every topic the node publishes\n"
           "                             for these options; /tf as tf2_msgs/TFMessage, /path\n"
           "                             once at the end, no /diagnostics\n"
           "  --csv FILE                 one row per solution, units in the header row\n"
           "  --compression none|bz2|lz4 compression of the bag's chunks (default none)\n"
           "  --force                    replace an existing output\n"
           "  --quiet                    no progress line and no option echo\n"
           "  --config FILE              configuration file (default configs/ORVEX.conf)\n"
           "\n"
           "The node's options, with the node's meaning:\n"
           "  --topic_prefix PREFIX, --enable_odom, --enable_pose, --odom_only, --pose_only,\n"
           "  --pose_enu_frame FRAME, --remove_pos_offset, --publish_to_tf,\n"
           "  --published_frame FRAME, --publish_path, --path_max_length N (default 0: every\n"
           "  pose), --publish_ref_station, --publish_navsatfix, --navsatfix_frame FRAME,\n"
           "  --publish_imu, --leap_seconds N (default 18), --use_original_timestamps (time of\n"
           "  week as seconds after 1970 instead of UTC)\n"
           "\n"
           "Exit status: 0 when solutions were written; 1 for unreadable input, unwritable\n"
           "output or an input without any solution, with nothing left under the output name.\n";
}

ConverterOptions parse_converter_options(const ArgumentList& args) {
    ConverterOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (takes_value(word)) {
            // As the node reads values: the next word, unless it is itself an option.
            const bool has_value = i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0;
            const bool own = is_one_of(kOwnWords, word);
            if (!has_value) {
                if (own) {
                    throw std::invalid_argument(word + std::string(text::kMissingValue));
                }
                continue;  // the node keeps its default, as it does
            }
            const std::string& value = args[++i];
            if (word == "-o") {
                options.bag_path = value;
            } else if (word == "--csv") {
                options.csv_path = value;
            } else if (word == "--config") {
                options.config_path = value;
            } else if (word == "--compression") {
                if (value == "none") {
                    options.compression = BagCompression::kNone;
                } else if (value == "bz2") {
                    options.compression = BagCompression::kBz2;
                } else if (value == "lz4") {
                    options.compression = BagCompression::kLz4;
                } else {
                    throw std::invalid_argument(std::string(text::kBadCompression) + value);
                }
            }
        } else if (stands_alone(word)) {
            options.force = options.force || word == "--force";
            options.quiet = options.quiet || word == "--quiet";
            options.help = options.help || word == "-h" || word == "--help";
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
    if (options.bag_path.empty() && options.csv_path.empty()) {
        throw std::invalid_argument(std::string(text::kNoOutput));
    }
    if (options.bag_path == options.csv_path) {
        throw std::invalid_argument(std::string(text::kSameOutput) + options.bag_path);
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
    read_customer_code(settings, out, config_path);

    // The node's reader sees the node's words only; offline the stamps are the GNSS time
    // unless the time of week is asked for.
    ArgumentList node_args;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0 && is_one_of(kOwnWords, args[i])) {
            if (takes_value(args[i]) && i + 1 < args.size()) {
                ++i;
            }
            continue;
        }
        node_args.push_back(args[i]);
    }
    if (!FindOption(node_args, "--use_original_timestamps")) {
        node_args.emplace_back("--use_gnss_time");
    }
    read_options(node_args, settings, out);
    return settings;
}

int run_conversion(const ConverterOptions& options, const Settings& settings, std::ostream& out,
                   std::ostream& err, std::ostream* progress) {
    g_conversion_stop = 0;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking read of standard input returns
    struct sigaction old_int {};
    struct sigaction old_term {};
    sigaction(SIGINT, &action, &old_int);
    sigaction(SIGTERM, &action, &old_term);
    struct RestoreSignals {
        struct sigaction& old_int;
        struct sigaction& old_term;
        ~RestoreSignals() {
            sigaction(SIGINT, &old_int, nullptr);
            sigaction(SIGTERM, &old_term, nullptr);
        }
    } restore{old_int, old_term};

    const auto fail = [&err](std::string_view message) {
        err << text::kError << message << std::endl;
        return 1;
    };

    try {
        InputStream input(options.inputs);
        for (const std::string* path : {&options.bag_path, &options.csv_path}) {
            struct stat status {};
            if (!path->empty() && !options.force && ::stat(path->c_str(), &status) == 0) {
                return fail(*path + std::string(text::kExists));
            }
        }
        std::unique_ptr<AtomicOutput> bag_file;
        std::unique_ptr<AtomicOutput> csv_file;
        std::unique_ptr<BagWriter> bag;
        std::unique_ptr<CsvWriter> csv;
        if (!options.bag_path.empty()) {
            bag_file = std::make_unique<AtomicOutput>(options.bag_path, options.force);
            bag =
                std::make_unique<BagWriter>(bag_file->fd(), options.bag_path, options.compression);
        }
        if (!options.csv_path.empty()) {
            csv_file = std::make_unique<AtomicOutput>(options.csv_path, options.force);
            csv = std::make_unique<CsvWriter>(csv_file->fd(), options.csv_path, settings);
        }

        OfflineSink sink(settings, bag.get(), csv.get());
        SolutionPublisher publisher(settings, out, sink);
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
        while (g_conversion_stop == 0 && !input.done()) {
            const std::size_t got = input.read(block.data(), block.size());
            pipeline.feed(block.data(), got);
            progress_line.update(input, tally, false);
        }
        progress_line.update(input, tally, true);
        if (g_conversion_stop != 0) {
            return fail(text::kInterrupted);
        }
        sink.finish();
        if (bag) {
            bag->close();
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
        const std::uint64_t bag_size = bag ? bag->bytes_written() : 0;
        const std::uint64_t csv_size = csv ? csv->bytes_written() : 0;
        if (bag_file) {
            bag_file->commit();
        }
        if (csv_file) {
            csv_file->commit();
        }
        print_summary(out, input, pipeline.counts(), tally, sink, bag_file.get(), bag_size,
                      csv_file.get(), csv_size);
        return 0;
    } catch (const std::system_error& e) {
        // A failed write: its text names the output.
        return fail(std::string(text::kCannotWrite) + e.what());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace orvex
