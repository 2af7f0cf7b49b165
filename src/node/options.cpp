/*
 * Parses the command-line words into Settings and echoes each option it applies to `out`.
 * FindOption finds a word by exact match, and option_value takes the element after it unless that
 * element starts with "--". GetOptionString and GetOptionInt write a Settings field only when a
 * usable value follows; GetOptionInt refuses text, overflow and out-of-range numbers with one line
 * and keeps the previous value. read_options walks the options in a fixed order, hands the feature
 * options to read_feature_options, and uses something_set to track whether any echoed option was
 * given. "--ip", "--port" and "--reconnection_delay" are read by separate functions that echo
 * nothing.
 */
#include "node/options.h"

#include <stdexcept>

#include "node/console_text.h"

namespace orvex {

namespace {

// The element following `word`, when it exists and is not itself an option.
std::optional<std::string_view> option_value(const ArgumentList& args, std::string_view word) {
    const std::optional<std::size_t> position = FindOption(args, word);
    // A word in the last position has no value: with three elements, a match at position 2 gives 3
    // >= 3, and nothing is returned.
    if (!position || *position + 1 >= args.size()) {
        return std::nullopt;
    }
    const std::string_view value = args[*position + 1];
    // A following option word is not taken as the value, so "--ip --port 5" leaves the ip
    // unchanged. A one-character value gives a one-character substr, which does not match.
    if (value.substr(0, 2) == "--") {
        return std::nullopt;
    }
    return value;
}

void print_bad_value(std::ostream& out, std::string_view word, int refused, IntRange allowed,
                     int kept) {
    out << text::kBadValueStart << word << ": " << refused << text::kBadValueAllowed << allowed.min;
    // INT_MAX as the upper bound means the range is open, so kNonNegative prints the "or more"
    // wording instead of a closing number.
    if (allowed.max == INT_MAX) {
        out << text::kBadValueOrMore;
    } else {
        out << text::kBadValueRangeTo << allowed.max;
    }
    // `kept` is the target's current value, which GetOptionInt leaves unchanged after this line.
    out << text::kBadValueKeeping << kept << '\n';
}

void echo(std::ostream& out, std::string_view line) { out << text::kEchoIndent << line << '\n'; }

// The odometry twist covariance, NavSatFix, Imu, diagnostics, GNSS time and raw recording,
// echoed after the odometry and pose selection. Each is off unless its option is given.
void read_feature_options(const ArgumentList& args, Settings& settings, std::ostream& out,
                          bool& something_set) {
    const auto found = [&args](std::string_view word) {
        return FindOption(args, word).has_value();
    };

    if (found("--odom_twist_covariance")) {
        // With a nonzero customer code the option is refused with its own echo, yet it still
        // counts as something set.
        if (settings.customer_code != 0) {
            echo(out, text::kOdomTwistCovarianceNotAvailableEcho);
        } else {
            settings.odom_twist_covariance = true;
            // The flag is stored even when odometry is off; only the echo adds that it goes
            // unused.
            echo(out, settings.enable_odom ? std::string(text::kOdomTwistCovarianceEcho)
                                           : std::string(text::kOdomTwistCovarianceEcho) +
                                                 std::string(text::kOdomTwistCovarianceUnused));
        }
        something_set = true;
    }

    if (found("--publish_navsatfix")) {
        settings.publish_navsatfix = true;
        echo(out, text::kPublishNavSatFixEcho);
        something_set = true;
    }
    if (found("--navsatfix_frame")) {
        // With no usable value after the word, the frame keeps its earlier value, and the echo
        // shows that value.
        GetOptionString(args, "--navsatfix_frame", settings.navsatfix_frame);
        echo(out, std::string(text::kNavSatFixFrameEcho) + settings.navsatfix_frame);
        something_set = true;
    }
    if (found("--publish_imu")) {
        // The body frame of /imu is the default frame definition turned into REP-103 axes; a
        // customer specific definition may differ, as for odometry.
        if (settings.customer_code != 0) {
            echo(out, text::kPublishImuNotAvailableEcho);
        } else {
            settings.publish_imu = true;
            // Sets decode_extension, as odometry and the reference station also do in
            // read_options.
            settings.decode_extension = true;
            echo(out, text::kPublishImuEcho);
        }
        something_set = true;
    }
    if (found("--publish_diagnostics")) {
        settings.publish_diagnostics = true;
        echo(out, text::kPublishDiagnosticsEcho);
        something_set = true;
    }
    // The maximum first, so that the minimum is checked against the maximum in force.
    const bool min_rate_found = found("--diagnostics_min_rate");
    const bool max_rate_found = found("--diagnostics_max_rate");
    if (max_rate_found) {
        GetOptionInt(args, "--diagnostics_max_rate", settings.diagnostics_max_rate, out,
                     kSolutionRateRange);
    }
    if (min_rate_found) {
        // Example: with "--diagnostics_max_rate 20 --diagnostics_min_rate 50", the maximum becomes
        // 20, then 50 is refused against 1..20 and the old minimum is kept.
        GetOptionInt(args, "--diagnostics_min_rate", settings.diagnostics_min_rate, out,
                     {kSolutionRateRange.min, settings.diagnostics_max_rate});
        // The echo shows the value in force, which after a refused value is the earlier one.
        echo(out, std::string(text::kDiagnosticsMinRateEcho) +
                      std::to_string(settings.diagnostics_min_rate));
        something_set = true;
    }
    if (max_rate_found) {
        echo(out, std::string(text::kDiagnosticsMaxRateEcho) +
                      std::to_string(settings.diagnostics_max_rate));
        something_set = true;
    }
    const bool leap_seconds_found = found("--leap_seconds");
    if (leap_seconds_found) {
        // Read before "--use_gnss_time" so that its echo carries the leap seconds. Negative values
        // are refused.
        GetOptionInt(args, "--leap_seconds", settings.leap_seconds, out, kNonNegative);
    }
    if (found("--use_gnss_time")) {
        // The real UTC time wins over the time of week taken as seconds after 1970.
        settings.use_gnss_time = true;
        std::string line =
            std::string(text::kUseGnssTimeEcho) + std::to_string(settings.leap_seconds);
        // This undoes "--use_original_timestamps", which read_options applied earlier, and the
        // echo notes the override.
        if (settings.use_original_timestamps) {
            settings.use_original_timestamps = false;
            line += text::kOverridesOriginalTimestamps;
        }
        echo(out, line);
        something_set = true;
    } else if (leap_seconds_found) {
        echo(out, std::string(text::kLeapSecondsEcho) + std::to_string(settings.leap_seconds) +
                      std::string(text::kLeapSecondsUnused));
        something_set = true;
    }
    if (found("--record_raw")) {
        GetOptionString(args, "--record_raw", settings.record_raw);
        // If "--record_raw" has no usable value, record_raw keeps what it held, and an empty
        // result is echoed as no file.
        echo(out, settings.record_raw.empty()
                      ? std::string(text::kRecordRawNoFile)
                      : std::string(text::kRecordRawEcho) + settings.record_raw);
        something_set = true;
    }
}

}  // namespace

std::optional<std::size_t> FindOption(const ArgumentList& args, std::string_view word) {
    // The scan starts at index 0, so the program path is compared too. The first match wins, so a
    // repeated option yields its first value.
    for (std::size_t position = 0; position < args.size(); ++position) {
        if (args[position] == word) {
            return position;
        }
    }
    return std::nullopt;
}

void GetOptionString(const ArgumentList& args, std::string_view word, std::string& target) {
    if (const auto value = option_value(args, word)) {
        // The value is copied because the string_view points into args.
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
        // std::stoi skips leading whitespace and stops at the first non-digit, so "12abc" gives
        // 12. Only a word with no leading number throws invalid_argument.
        number = std::stoi(std::string(*value));
    } catch (const std::invalid_argument&) {
        out << text::kBadInput << '\n';
        return;
    } catch (const std::out_of_range&) {
        out << text::kIntegerOverflow << '\n';
        return;
    }
    // Example: "--port 70000" against kPortRange 1..65535 prints the refusal and keeps the
    // previous port.
    if (number < allowed.min || number > allowed.max) {
        print_bad_value(out, word, number, allowed, target);
        return;
    }
    target = number;
}

void read_remote_host_options(const ArgumentList& args, Settings& settings, std::ostream& out) {
    // A missing value leaves each setting as it was.
    GetOptionString(args, "--ip", settings.remote_ip);
    GetOptionInt(args, "--port", settings.remote_port, out, kPortRange);
}

void read_options(const ArgumentList& args, Settings& settings, std::ostream& out) {
    out << text::kOptionsSet << '\n';
    bool something_set = false;
    const auto found = [&args](std::string_view word) {
        return FindOption(args, word).has_value();
    };

    if (found("--topic_prefix")) {
        GetOptionString(args, "--topic_prefix", settings.topic_prefix);
        echo(out, std::string(text::kTopicPrefixEcho) + settings.topic_prefix);
        something_set = true;
    }
    if (found("--use_original_timestamps")) {
        settings.use_original_timestamps = true;
        echo(out, text::kUseOriginalTimestampsEcho);
        something_set = true;
    }
    if (found("--pose_enu_frame")) {
        GetOptionString(args, "--pose_enu_frame", settings.pose_enu_frame);
        echo(out, std::string(text::kPoseEnuFrameEcho) + settings.pose_enu_frame);
        something_set = true;
    }
    if (found("--remove_pos_offset")) {
        settings.remove_pos_offset = true;
        echo(out, text::kRemovePosOffsetEcho);
        something_set = true;
    }
    if (found("--publish_to_tf")) {
        settings.publish_to_tf = true;
        echo(out, text::kPublishToTfEcho);
        something_set = true;
    }
    if (found("--published_frame")) {
        GetOptionString(args, "--published_frame", settings.published_frame);
        echo(out, std::string(text::kPublishedFrameEcho) + settings.published_frame);
        something_set = true;
    }
    if (found("--publish_path")) {
        settings.publish_path = true;
        echo(out, text::kPublishPathEcho);
        something_set = true;
    }
    if (found("--path_max_length")) {
        GetOptionInt(args, "--path_max_length", settings.path_max_length, out, kNonNegative);
        // The echo follows even when the value was refused, and then shows the length that was
        // kept.
        echo(out, std::string(text::kPathMaxLengthEcho) + std::to_string(settings.path_max_length));
        something_set = true;
    }
    if (found("--publish_ref_station")) {
        settings.publish_ref_station = true;
        // The reference station needs the extension decoded, as the Imu does.
        settings.decode_extension = true;
        echo(out, text::kPublishRefStationEcho);
        something_set = true;
    }

    // customer_code must be set before this call. When it is nonzero, "--odom_only",
    // "--pose_only", "--enable_odom" and "--enable_pose" are ignored and not echoed.
    if (settings.customer_code != 0) {
        // A customer specific frame definition leaves odometry, angular rate and pose off.
        echo(out,
             std::string(text::kSpecificCustomerCodeEcho) + std::to_string(settings.customer_code));
        echo(out, text::kTopicsNotAvailableEcho);
        something_set = true;
    } else {
        // "--odom_only" takes precedence over "--pose_only". Either one skips the separate enable
        // options, and odom_only also turns odometry on.
        if (found("--odom_only")) {
            settings.odom_only = true;
            settings.enable_odom = true;
            echo(out, text::kOdomOnlyEcho);
            something_set = true;
        } else if (found("--pose_only")) {
            settings.pose_only = true;
            settings.enable_pose = true;
            echo(out, text::kPoseOnlyEcho);
            something_set = true;
        } else {
            if (found("--enable_odom")) {
                settings.enable_odom = true;
                echo(out, text::kEnableOdomEcho);
                something_set = true;
            }
            if (found("--enable_pose")) {
                settings.enable_pose = true;
                echo(out, text::kEnablePoseEcho);
                something_set = true;
            }
        }
        // Checked after the branch so that both "--odom_only" and "--enable_odom", or an
        // enable_odom already true in settings, lead to decoding.
        if (settings.enable_odom) {
            settings.decode_extension = true;
        }
    }

    // Called after the odometry selection because the twist covariance echo reads enable_odom, and
    // after "--use_original_timestamps" so that GNSS time can override it.
    read_feature_options(args, settings, out, something_set);

    // The queue size alone does not count as an option for the "nothing set" line.
    if (found("--publisher_queue_size")) {
        // A given queue size is echoed without setting something_set. Because of the else, it
        // still keeps the no-options line from being printed.
        GetOptionInt(args, "--publisher_queue_size", settings.publisher_queue_size, out,
                     kNonNegative);
        echo(out, std::string(text::kPublisherQueueSizeEcho) +
                      std::to_string(settings.publisher_queue_size));
    } else if (!something_set) {
        echo(out, text::kNoAdditionalOptions);
    }
    out << '\n';
}

void read_reconnection_delay(const ArgumentList& args, Settings& settings, std::ostream& out) {
    // Refuses negative delays and keeps the previous one.
    GetOptionInt(args, "--reconnection_delay", settings.reconnection_delay, out, kNonNegative);
}

}  // namespace orvex
