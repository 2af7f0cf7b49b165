#include "node/options.h"

#include <stdexcept>

#include "node/console_text.h"

namespace orvex {

namespace {

// The element following `word`, when it exists and is not itself an option.
std::optional<std::string_view> option_value(const ArgumentList& args, std::string_view word) {
    const std::optional<std::size_t> position = FindOption(args, word);
    if (!position || *position + 1 >= args.size()) {
        return std::nullopt;
    }
    const std::string_view value = args[*position + 1];
    if (value.substr(0, 2) == "--") {
        return std::nullopt;
    }
    return value;
}

void print_bad_value(std::ostream& out, std::string_view word, int refused, IntRange allowed,
                     int kept) {
    out << text::kBadValueStart << word << ": " << refused << text::kBadValueAllowed << allowed.min;
    if (allowed.max == INT_MAX) {
        out << text::kBadValueOrMore;
    } else {
        out << text::kBadValueRangeTo << allowed.max;
    }
    out << text::kBadValueKeeping << kept << '\n';
}

void echo(std::ostream& out, std::string_view line) { out << text::kEchoIndent << line << '\n'; }

}  // namespace

std::optional<std::size_t> FindOption(const ArgumentList& args, std::string_view word) {
    for (std::size_t position = 0; position < args.size(); ++position) {
        if (args[position] == word) {
            return position;
        }
    }
    return std::nullopt;
}

void GetOptionString(const ArgumentList& args, std::string_view word, std::string& target) {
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
        number = std::stoi(std::string(*value));
    } catch (const std::invalid_argument&) {
        out << text::kBadInput << '\n';
        return;
    } catch (const std::out_of_range&) {
        out << text::kIntegerOverflow << '\n';
        return;
    }
    if (number < allowed.min || number > allowed.max) {
        print_bad_value(out, word, number, allowed, target);
        return;
    }
    target = number;
}

void read_remote_host_options(const ArgumentList& args, Settings& settings, std::ostream& out) {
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
        echo(out, std::string(text::kPathMaxLengthEcho) + std::to_string(settings.path_max_length));
        something_set = true;
    }
    if (found("--publish_ref_station")) {
        settings.publish_ref_station = true;
        settings.decode_extension = true;
        echo(out, text::kPublishRefStationEcho);
        something_set = true;
    }

    if (settings.customer_code != 0) {
        // A customer specific frame definition leaves odometry, angular rate and pose off.
        echo(out,
             std::string(text::kSpecificCustomerCodeEcho) + std::to_string(settings.customer_code));
        echo(out, text::kTopicsNotAvailableEcho);
        something_set = true;
    } else {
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
        if (settings.enable_odom) {
            settings.decode_extension = true;
        }
    }

    // The queue size alone does not count as an option for the "nothing set" line.
    if (found("--publisher_queue_size")) {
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
    GetOptionInt(args, "--reconnection_delay", settings.reconnection_delay, out, kNonNegative);
}

}  // namespace orvex
