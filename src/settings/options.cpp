/*
 * Merges command-line options and private ROS parameters into a Settings object and echoes each
 * applied setting to an output stream. An OptionSource is built first: its constructor checks the
 * parameters against the option table from option_rows and drops unknown, mistyped,
 * command-line-shadowed and default-valued ones. Its found, get_string and get_int then answer
 * each lookup from the command line first and the kept parameters second, and they record which
 * settings came from a parameter so that mark can tag their echo. read_options goes through the
 * options in a fixed order and ends with read_feature_options, whose checks depend on settings
 * that read_options set before it.
 */
#include "settings/options.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "settings/console_text.h"
#include "solution/topics.h"

namespace orvex {

namespace {

// The element following `word`, when it exists and is not itself an option.
std::optional<std::string_view> option_value(const ArgumentList& args, std::string_view word) {
    // Only the first occurrence of the word counts, so any later repetition of the option and its
    // value is ignored.
    const std::optional<std::size_t> position = FindOption(args, word);
    if (!position || *position + 1 >= args.size()) {
        return std::nullopt;
    }
    const std::string_view value = args[*position + 1];
    // Only a double dash marks an option, so "-5" is still a value. For {"prog", "--ip",
    // "--port"}, "--ip" has no value because the word after it is an option.
    if (value.substr(0, 2) == "--") {
        return std::nullopt;
    }
    return value;
}

void print_bad_value(std::ostream& out, std::string_view word, int refused, IntRange allowed,
                     int kept) {
    // Prints e.g. "Bad value for --port: 70000 (allowed: 1 to 65535), keeping 6001". An upper
    // bound of INT_MAX stands for no bound and prints "(allowed: 0 or more), keeping …" instead.
    out << text::kBadValueStart << word << ": " << refused << text::kBadValueAllowed << allowed.min;
    if (allowed.max == INT_MAX) {
        out << text::kBadValueOrMore;
    } else {
        out << text::kBadValueRangeTo << allowed.max;
    }
    out << text::kBadValueKeeping << kept << '\n';
}

// mark is empty for a command-line setting and holds the parameter tag otherwise, so one call
// echoes both kinds.
void echo(std::ostream& out, std::string_view line, std::string_view mark = {}) {
    out << text::kEchoIndent << line << mark << '\n';
}

// The word of an option without its dashes: the name of its parameter.
std::string_view option_name(std::string_view word) {
    // A word without a leading double dash, such as a parameter name, passes through unchanged, so
    // callers may hand in either form.
    return word.substr(0, 2) == "--" ? word.substr(2) : word;
}

// Linear search of the option table by the name without dashes. Returns null for a name that is no
// option.
const OptionRow* find_row(std::string_view name) {
    for (const OptionRow& row : option_rows()) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// How a value reads in messages: strings quoted, so that a quoted number shows as text, and
// numbers with a decimal point, so that 6001.0 does not pass for an integer.
std::string show(const ParameterValue& value) {
    // For a double, default stream formatting turns 6001.0 into "6001", which becomes "6001.0".
    // "0.5" and "1e+06" already carry a point or exponent and stay as they are, and infinities and
    // NaN get no suffix.
    struct Show {
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(int i) const { return std::to_string(i); }
        std::string operator()(double d) const {
            std::ostringstream s;
            s << d;
            std::string shown = s.str();
            if (std::isfinite(d) && shown.find_first_of(".e") == std::string::npos) {
                shown += ".0";
            }
            return shown;
        }
        std::string operator()(const std::string& t) const { return '"' + t + '"'; }
        std::string operator()(const OtherParameterValue& o) const { return o.description; }
    };
    return std::visit(Show{}, value);
}

// A setting's value as the echo shows it.
std::string show_setting(const OptionRow& row, const Settings& settings) {
    // The row holds a pointer to a Settings member. The lambda reads that member from settings and
    // returns a string unquoted, a bool as true or false, and an integer through std::to_string.
    return std::visit(
        [&settings](auto member) {
            const auto& value = settings.*member;
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return value;
            } else if constexpr (std::is_same_v<T, bool>) {
                return std::string(value ? "true" : "false");
            } else {
                return std::to_string(value);
            }
        },
        row.setting);
}

// The parameter as its option's type, or nothing when the type does not fit.
std::optional<ParameterValue> typed_like(const OptionRow& row, const ParameterValue& value) {
    // No conversion is tried: the parameter must hold exactly the member's type, so an int 1 for a
    // bool option or a double 6001.0 for an int option is refused.
    return std::visit(
        [&value](auto member) -> std::optional<ParameterValue> {
            using T = std::decay_t<decltype(Settings{}.*member)>;
            if (const T* fits = std::get_if<T>(&value)) {
                return ParameterValue(*fits);
            }
            return std::nullopt;
        },
        row.setting);
}

std::string_view expected_type(const OptionRow& row) {
    // Relies on the order of the alternatives in the row's member-pointer variant: index 0 is
    // named a bool, index 1 an integer, and any later index a string.
    switch (row.setting.index()) {
        case 0:
            return text::kExpectedBool;
        case 1:
            return text::kExpectedInt;
        default:
            return text::kExpectedString;
    }
}

bool is_default(const OptionRow& row, const ParameterValue& typed) {
    // A default-constructed Settings, built once on the first call, supplies the defaults. A value
    // of the wrong alternative never counts as a default.
    static const Settings defaults;
    return std::visit(
        [&typed](auto member) {
            using T = std::decay_t<decltype(defaults.*member)>;
            const T* value = std::get_if<T>(&typed);
            return value != nullptr && *value == defaults.*member;
        },
        row.setting);
}

// The odometry twist covariance, NavSatFix, Imu, diagnostics, GNSS time and raw recording,
// echoed after the odometry and pose selection. Each is off unless its option is given.
void read_feature_options(OptionSource& source, Settings& settings, std::ostream& out,
                          bool& something_set) {
    // Each found call may record the option as set by a parameter, so found must run before mark
    // is read for the same word.
    const auto found = [&source](std::string_view word) { return source.found(word); };

    if (found("--odom_twist_covariance")) {
        // With a nonzero customer_code the flag is refused, yet the refusal is echoed and still
        // counts as something set.
        if (settings.customer_code != 0) {
            echo(out, text::kOdomTwistCovarianceNotAvailableEcho);
        } else {
            settings.odom_twist_covariance = true;
            // enable_odom was settled by read_options before this runs; when it is off, the echo
            // notes that the covariance has no effect.
            echo(out,
                 settings.enable_odom ? std::string(text::kOdomTwistCovarianceEcho)
                                      : std::string(text::kOdomTwistCovarianceEcho) +
                                            std::string(text::kOdomTwistCovarianceUnused),
                 source.mark("--odom_twist_covariance"));
        }
        something_set = true;
    }

    if (found("--publish_navsatfix")) {
        settings.publish_navsatfix = true;
        echo(out, text::kPublishNavSatFixEcho, source.mark("--publish_navsatfix"));
        something_set = true;
    }
    if (found("--navsatfix_frame")) {
        // When the option is given without a value, the frame keeps its previous value and the
        // echo shows that.
        source.get_string("--navsatfix_frame", settings.navsatfix_frame);
        echo(out, std::string(text::kNavSatFixFrameEcho) + settings.navsatfix_frame,
             source.mark("--navsatfix_frame"));
        something_set = true;
    }
    if (found("--publish_imu")) {
        // The body frame of /imu is the default frame definition turned into REP-103 axes; a
        // customer specific definition may differ, as for odometry.
        if (settings.customer_code != 0) {
            echo(out, text::kPublishImuNotAvailableEcho);
        } else {
            settings.publish_imu = true;
            // Like publish_ref_station and enable_odom in read_options, publish_imu also turns on
            // decode_extension.
            settings.decode_extension = true;
            echo(out, text::kPublishImuEcho, source.mark("--publish_imu"));
        }
        something_set = true;
    }
    if (found("--publish_diagnostics")) {
        settings.publish_diagnostics = true;
        echo(out, text::kPublishDiagnosticsEcho, source.mark("--publish_diagnostics"));
        something_set = true;
    }
    // The maximum first, so that the minimum is checked against the maximum in force.
    const bool min_rate_found = found("--diagnostics_min_rate");
    // Both options are looked up before either value is read, because the echo order is minimum
    // then maximum while the reading order is the reverse.
    const bool max_rate_found = found("--diagnostics_max_rate");
    if (max_rate_found) {
        source.get_int("--diagnostics_max_rate", settings.diagnostics_max_rate, out,
                       kSolutionRateRange);
    }
    if (min_rate_found) {
        // Example: with a maximum of 10 in force, "--diagnostics_min_rate 20" is refused as
        // outside kSolutionRateRange.min to 10, and the previous minimum is kept and echoed.
        source.get_int("--diagnostics_min_rate", settings.diagnostics_min_rate, out,
                       {kSolutionRateRange.min, settings.diagnostics_max_rate});
        echo(out,
             std::string(text::kDiagnosticsMinRateEcho) +
                 std::to_string(settings.diagnostics_min_rate),
             source.mark("--diagnostics_min_rate"));
        something_set = true;
    }
    if (max_rate_found) {
        echo(out,
             std::string(text::kDiagnosticsMaxRateEcho) +
                 std::to_string(settings.diagnostics_max_rate),
             source.mark("--diagnostics_max_rate"));
        something_set = true;
    }
    const bool leap_seconds_found = found("--leap_seconds");
    if (leap_seconds_found) {
        // Read before use_gnss_time so that its echo shows the value in force, e.g.
        // "use_gnss_time: enabled, leap_seconds: 18".
        source.get_int("--leap_seconds", settings.leap_seconds, out, kNonNegative);
    }
    if (found("--use_gnss_time")) {
        // The real UTC time wins over the time of week taken as seconds after 1970.
        settings.use_gnss_time = true;
        std::string line =
            std::string(text::kUseGnssTimeEcho) + std::string(source.mark("--use_gnss_time")) +
            std::string(text::kUseGnssTimeLeapSeconds) + std::to_string(settings.leap_seconds) +
            std::string(source.mark("--leap_seconds"));
        // use_original_timestamps was set earlier by read_options, so this step must come after
        // it. Clearing it here makes GNSS time win when both options are given.
        if (settings.use_original_timestamps) {
            settings.use_original_timestamps = false;
            line += text::kOverridesOriginalTimestamps;
        }
        echo(out, line);
        something_set = true;
    } else if (leap_seconds_found) {
        echo(out, std::string(text::kLeapSecondsEcho) + std::to_string(settings.leap_seconds) +
                      std::string(source.mark("--leap_seconds")) +
                      std::string(text::kLeapSecondsUnused));
        something_set = true;
    }
    if (found("--record_raw")) {
        source.get_string("--record_raw", settings.record_raw);
        // A "--record_raw" with no file name after it leaves record_raw unchanged. When that value
        // is empty, the echo says that nothing is recorded.
        echo(out,
             settings.record_raw.empty() ? std::string(text::kRecordRawNoFile)
                                         : std::string(text::kRecordRawEcho) + settings.record_raw,
             source.mark("--record_raw"));
        something_set = true;
    }
    if (found("--ros2")) {
        settings.ros2 = true;
        echo(out, text::kRos2Echo, source.mark("--ros2"));
        something_set = true;
    }
    if (found("--ros2_distro")) {
        source.get_string("--ros2_distro", settings.ros2_distro);
        echo(out, std::string(text::kRos2DistroEcho) + settings.ros2_distro,
             source.mark("--ros2_distro"));
        something_set = true;
    }
}

}  // namespace

// Returns the index of the first word exactly equal to `word`, so "--port=6001" is not found as
// "--port". Value positions and index 0 are searched as well.
std::optional<std::size_t> FindOption(const ArgumentList& args, std::string_view word) {
    for (std::size_t position = 0; position < args.size(); ++position) {
        if (args[position] == word) {
            return position;
        }
    }
    return std::nullopt;
}

void GetOptionString(const ArgumentList& args, std::string_view word, std::string& target) {
    // target is left unchanged when the option is absent or is followed by no value.
    if (const auto value = option_value(args, word)) {
        target = std::string(*value);
    }
}

void GetOptionInt(const ArgumentList& args, std::string_view word, int& target, std::ostream& out,
                  IntRange allowed) {
    const auto value = option_value(args, word);
    if (!value) {
        return;
    }
    int number = 0;
    try {
        // Text that std::stoi cannot read prints the bad-input line, and a number beyond int range
        // prints the overflow line. In both cases target keeps its value.
        number = std::stoi(std::string(*value));
    } catch (const std::invalid_argument&) {
        out << text::kBadInput << '\n';
        return;
    } catch (const std::out_of_range&) {
        out << text::kIntegerOverflow << '\n';
        return;
    }
    // Example: with allowed {0, INT_MAX}, "--leap_seconds -3" prints "(allowed: 0 or more),
    // keeping 18" and leaves target at 18.
    if (number < allowed.min || number > allowed.max) {
        print_bad_value(out, word, number, allowed, target);
        return;
    }
    target = number;
}

const std::vector<OptionRow>& option_rows() {
    constexpr bool kLiveOnly = true;  // changes nothing offline: the converter only notes it
    // Built once, on the first call. Each row pairs a parameter name, which is the option word
    // without dashes, with the Settings member it fills; rows without a third value leave it at
    // OptionRow's default.
    static const std::vector<OptionRow> rows{
        {"ip", &Settings::remote_ip, kLiveOnly},
        {"port", &Settings::remote_port, kLiveOnly},
        {"reconnection_delay", &Settings::reconnection_delay, kLiveOnly},
        {"topic_prefix", &Settings::topic_prefix},
        {"publisher_queue_size", &Settings::publisher_queue_size, kLiveOnly},
        {"use_original_timestamps", &Settings::use_original_timestamps},
        {"pose_enu_frame", &Settings::pose_enu_frame},
        {"published_frame", &Settings::published_frame},
        {"remove_pos_offset", &Settings::remove_pos_offset},
        {"publish_to_tf", &Settings::publish_to_tf},
        {"publish_path", &Settings::publish_path},
        {"path_max_length", &Settings::path_max_length},
        {"publish_ref_station", &Settings::publish_ref_station},
        {"odom_only", &Settings::odom_only},
        {"pose_only", &Settings::pose_only},
        {"enable_odom", &Settings::enable_odom},
        {"enable_pose", &Settings::enable_pose},
        {"odom_twist_covariance", &Settings::odom_twist_covariance},
        {"publish_navsatfix", &Settings::publish_navsatfix},
        {"navsatfix_frame", &Settings::navsatfix_frame},
        {"publish_imu", &Settings::publish_imu},
        {"publish_diagnostics", &Settings::publish_diagnostics, kLiveOnly},
        {"diagnostics_min_rate", &Settings::diagnostics_min_rate, kLiveOnly},
        {"diagnostics_max_rate", &Settings::diagnostics_max_rate, kLiveOnly},
        {"use_gnss_time", &Settings::use_gnss_time},
        {"leap_seconds", &Settings::leap_seconds},
        {"record_raw", &Settings::record_raw, kLiveOnly},
        {"ros2", &Settings::ros2, kLiveOnly},
        {"ros2_distro", &Settings::ros2_distro, kLiveOnly},
    };
    return rows;
}

OptionSource::OptionSource(const ArgumentList& args, const PrivateParameters& parameters,
                           std::ostream& out, const Settings& in_force,
                           std::string_view parameter_mark)
    : args_(args), parameter_mark_(parameter_mark) {
    // Each parameter passes four checks in turn. parameters_ keeps only a value with a known name,
    // not shadowed by the command line, of its option's type and different from the default.
    for (const auto& [name, value] : parameters) {
        if (name == kEffectiveNamespace) {
            continue;  // what an earlier run wrote back, not a setting
        }
        const OptionRow* row = find_row(name);
        if (row == nullptr) {
            // Composes e.g. "[WARN] Unknown parameter ~enable_odometry: no option of this name,
            // ignored".
            out << text::kUnknownParameterStart << '~' << name << text::kUnknownParameterEnd
                << '\n';
            continue;
        }
        // When "--port" is on the command line, a ~port parameter is skipped without a message,
        // even a mistyped one.
        if (FindOption(args_, "--" + name)) {
            continue;  // the command line wins
        }
        const std::optional<ParameterValue> typed = typed_like(*row, value);
        if (!typed) {
            // The message shows the refused value and the setting in force taken from in_force,
            // e.g. Bad value for ~port: "abc" (expected an integer), keeping 6001.
            out << text::kBadValueStart << '~' << name << ": " << show(value)
                << text::kBadTypeExpected << expected_type(*row) << text::kBadValueKeeping
                << show_setting(*row, in_force) << '\n';
            continue;
        }
        // A parameter that equals its default is dropped, so it is neither found nor echoed. A
        // false flag whose default is false therefore behaves as if it were absent.
        if (!is_default(*row, *typed)) {
            parameters_.emplace(name, *typed);
        }
    }
}

const ParameterValue* OptionSource::parameter(std::string_view word) const {
    // Looks up the name without dashes, so "--port" and "port" find the same entry. Returns null
    // when no parameter was kept for it.
    const auto found = parameters_.find(option_name(word));
    return found == parameters_.end() ? nullptr : &found->second;
}

bool OptionSource::found(std::string_view word) {
    // A word on the command line counts as found even when no value follows it.
    if (FindOption(args_, word)) {
        return true;
    }
    const ParameterValue* value = parameter(word);
    if (value == nullptr) {
        return false;
    }
    if (const bool* flag = std::get_if<bool>(value)) {
        // Only a true flag parameter is kept: it sets the setting as the flag would.
        set_by_parameter_.emplace(option_name(word));
        return *flag;
    }
    // A non-bool parameter counts as found without a mark; get_string or get_int records the mark
    // when it accepts the value.
    return true;
}

void OptionSource::get_string(std::string_view word, std::string& target) {
    // The command line wins. A parameter is used only when it holds a string; otherwise target is
    // left unchanged.
    if (FindOption(args_, word)) {
        GetOptionString(args_, word, target);
        return;
    }
    const ParameterValue* value = parameter(word);
    if (const std::string* text = value != nullptr ? std::get_if<std::string>(value) : nullptr) {
        target = *text;
        set_by_parameter_.emplace(option_name(word));
    }
}

void OptionSource::get_int(std::string_view word, int& target, std::ostream& out,
                           IntRange allowed) {
    if (FindOption(args_, word)) {
        GetOptionInt(args_, word, target, out, allowed);
        return;
    }
    const ParameterValue* value = parameter(word);
    const int* number = value != nullptr ? std::get_if<int>(value) : nullptr;
    if (number == nullptr) {
        return;
    }
    if (*number < allowed.min || *number > allowed.max) {
        // A refused parameter is labelled with a tilde, e.g. "Bad value for ~port: 70000 …". No
        // mark is recorded, so the echo of the kept value carries no parameter tag.
        print_bad_value(out, "~" + std::string(option_name(word)), *number, allowed, target);
        return;
    }
    target = *number;
    set_by_parameter_.emplace(option_name(word));
}

std::string_view OptionSource::mark(std::string_view word) const {
    // An empty view stands for a setting from the command line or the defaults. Otherwise the
    // result is the caller's tag, or " (parameter)" when that tag is empty.
    if (set_by_parameter_.count(option_name(word)) == 0) {
        return {};
    }
    return parameter_mark_.empty() ? text::kSetByParameter : parameter_mark_;
}

void read_remote_host_options(OptionSource& source, Settings& settings, std::ostream& out) {
    // Neither value is echoed here. A refused port keeps its previous value.
    source.get_string("--ip", settings.remote_ip);
    source.get_int("--port", settings.remote_port, out, kPortRange);
}

std::vector<std::string> unknown_options(const ArgumentList& args) {
    std::vector<std::string> unknown;
    // Index 0 is skipped as the program name.
    for (std::size_t position = 1; position < args.size(); ++position) {
        const std::string& word = args[position];
        if (word.rfind("--", 0) != 0 || word.find(":=") != std::string::npos) {
            continue;  // a value, the mode word, or a ROS remapping argument
        }
        // Each unknown word is listed once, so "--prot 1 --prot 2" yields a single "--prot".
        if (find_row(option_name(word)) == nullptr &&
            std::find(unknown.begin(), unknown.end(), word) == unknown.end()) {
            unknown.push_back(word);
        }
    }
    return unknown;
}

void read_options(OptionSource& source, Settings& settings, std::ostream& out) {
    out << text::kOptionsSet << '\n';
    // The unknown-option warnings come before every echo line.
    for (const std::string& word : unknown_options(source.args())) {
        out << text::kUnknownOptionStart << word << text::kUnknownOptionEnd << '\n';
    }
    bool something_set = false;
    const auto found = [&source](std::string_view word) { return source.found(word); };

    if (found("--topic_prefix")) {
        source.get_string("--topic_prefix", settings.topic_prefix);
        if (const auto error = topic_prefix_error(settings.topic_prefix)) {
            // Names no ROS tool accepts, and an offline record that its readers cannot parse.
            throw std::invalid_argument(
                std::string(source.mark("--topic_prefix").empty() ? "--topic_prefix"
                                                                  : "~topic_prefix") +
                " '" + settings.topic_prefix + std::string(text::kBadTopicPrefix) + *error);
        }
        echo(out, std::string(text::kTopicPrefixEcho) + settings.topic_prefix,
             source.mark("--topic_prefix"));
        something_set = true;
    }
    if (found("--use_original_timestamps")) {
        settings.use_original_timestamps = true;
        echo(out, text::kUseOriginalTimestampsEcho, source.mark("--use_original_timestamps"));
        something_set = true;
    }
    if (found("--pose_enu_frame")) {
        source.get_string("--pose_enu_frame", settings.pose_enu_frame);
        echo(out, std::string(text::kPoseEnuFrameEcho) + settings.pose_enu_frame,
             source.mark("--pose_enu_frame"));
        something_set = true;
    }
    if (found("--remove_pos_offset")) {
        settings.remove_pos_offset = true;
        echo(out, text::kRemovePosOffsetEcho, source.mark("--remove_pos_offset"));
        something_set = true;
    }
    if (found("--publish_to_tf")) {
        settings.publish_to_tf = true;
        echo(out, text::kPublishToTfEcho, source.mark("--publish_to_tf"));
        something_set = true;
    }
    if (found("--published_frame")) {
        source.get_string("--published_frame", settings.published_frame);
        echo(out, std::string(text::kPublishedFrameEcho) + settings.published_frame,
             source.mark("--published_frame"));
        something_set = true;
    }
    if (found("--publish_path")) {
        settings.publish_path = true;
        echo(out, text::kPublishPathEcho, source.mark("--publish_path"));
        something_set = true;
    }
    if (found("--path_max_length")) {
        source.get_int("--path_max_length", settings.path_max_length, out, kNonNegative);
        echo(out, std::string(text::kPathMaxLengthEcho) + std::to_string(settings.path_max_length),
             source.mark("--path_max_length"));
        something_set = true;
    }
    if (found("--publish_ref_station")) {
        settings.publish_ref_station = true;
        settings.decode_extension = true;
        echo(out, text::kPublishRefStationEcho, source.mark("--publish_ref_station"));
        something_set = true;
    }

    // In this branch none of the four selection options is looked up, so none of them is read or
    // marked.
    if (settings.customer_code != 0) {
        // A customer specific frame definition leaves odometry, angular rate and pose off.
        echo(out,
             std::string(text::kSpecificCustomerCodeEcho) + std::to_string(settings.customer_code));
        echo(out, text::kTopicsNotAvailableEcho);
        something_set = true;
    } else {
        // odom_only wins over pose_only, and both win over the enable options: with "--odom_only
        // --enable_pose", enable_pose is not read.
        if (found("--odom_only")) {
            settings.odom_only = true;
            settings.enable_odom = true;
            echo(out, text::kOdomOnlyEcho, source.mark("--odom_only"));
            something_set = true;
        } else if (found("--pose_only")) {
            settings.pose_only = true;
            settings.enable_pose = true;
            echo(out, text::kPoseOnlyEcho, source.mark("--pose_only"));
            something_set = true;
        } else {
            if (found("--enable_odom")) {
                settings.enable_odom = true;
                echo(out, text::kEnableOdomEcho, source.mark("--enable_odom"));
                something_set = true;
            }
            if (found("--enable_pose")) {
                settings.enable_pose = true;
                echo(out, text::kEnablePoseEcho, source.mark("--enable_pose"));
                something_set = true;
            }
        }
        // enable_odom turns on decode_extension whether it was set just above or was already true
        // in settings on entry.
        if (settings.enable_odom) {
            settings.decode_extension = true;
        }
    }

    // Must follow the selection above: read_feature_options reads enable_odom and may clear the
    // use_original_timestamps set above.
    read_feature_options(source, settings, out, something_set);

    // The queue size alone does not count as an option for the "nothing set" line.
    if (found("--publisher_queue_size")) {
        // When the queue size is found, its echo takes the place of the "no additional options
        // set" line.
        source.get_int("--publisher_queue_size", settings.publisher_queue_size, out, kNonNegative);
        echo(out,
             std::string(text::kPublisherQueueSizeEcho) +
                 std::to_string(settings.publisher_queue_size),
             source.mark("--publisher_queue_size"));
    } else if (!something_set) {
        echo(out, text::kNoAdditionalOptions);
    }
    // A blank line closes the options block.
    out << '\n';
}

void read_reconnection_delay(OptionSource& source, Settings& settings, std::ostream& out) {
    // Reads the delay without an echo. A refused value keeps the previous delay.
    source.get_int("--reconnection_delay", settings.reconnection_delay, out, kNonNegative);
}

}  // namespace orvex
