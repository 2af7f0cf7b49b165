#include "convert/converter_settings.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "convert/converter_text.h"
#include "convert/option_echo.h"
#include "settings/params_file.h"
#include "settings/preparation.h"
#include "solution/ros2_qos.h"
#include "solution/topics.h"

namespace orvex {
namespace {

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
        lines.insert(second_end + 1, std::string(converter_text::kConfigLookedForStart) +
                                         (error ? config_path : absolute) +
                                         std::string(converter_text::kConfigLookedForEnd) + '\n');
    }
    out << lines;
}

// The ROS 2 parameters of --ros-args: the QoS overrides of the topics written, under their names
// as the ROS 2 end's node in the root namespace resolves them, checked and echoed as it does.
void apply_ros2_parameters(const ConverterOptions& options, Settings& settings, std::ostream& out) {
    for (const std::string& path : options.ros2_params_files) {
        out << converter_text::kRos2ParamsFileEcho << path << '\n';
    }
    std::vector<std::pair<std::string, ParameterValue>> qos_parameters;
    for (const auto& parameter : options.ros2_parameters) {
        if (parameter.first.rfind(kQosOverridePrefix, 0) == 0) {
            qos_parameters.push_back(parameter);
        } else {
            out << converter_text::kRos2ParameterIgnoredStart << parameter.first
                << converter_text::kRos2ParameterIgnoredEnd << '\n';
        }
    }
    std::vector<std::string> published;
    for (const TopicSpec& topic : topic_table()) {
        if (topic_present(topic, settings)) {
            published.push_back(topic_name(topic, settings));
        }
    }
    apply_qos_override_parameters(qos_parameters, published, settings, out);
    if (!options.ros2_params_files.empty() || !options.ros2_parameters.empty()) {
        out << '\n';
    }
}

}  // namespace

Settings converter_settings(const ArgumentList& args, const ConverterOptions& options,
                            std::ostream& out) {
    Settings settings;
    settings.path_max_length = 0;  // offline the path is written once: every pose
    const std::string config_path = config_path_of(options);
    if (options.config_path && !std::ifstream(config_path)) {
        throw std::runtime_error(std::string(converter_text::kConfigCannotRead) + config_path);
    }
    const PrivateParameters parameters =
        options.params_path ? read_params_file(*options.params_path) : PrivateParameters{};

    // The node's reader sees the node's words only, less those that change nothing offline;
    // offline the stamps are the GNSS time unless the time of week is asked for.
    ArgumentList node_args;
    std::ostringstream no_effect;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0 && is_converter_value_word(args[i])) {
            ++i;  // its value: checked by parse_converter_options
            continue;
        }
        if (i > 0 && is_converter_flag_word(args[i])) {
            continue;
        }
        const OptionRow* row = i > 0 ? node_option(args[i]) : nullptr;
        if (row != nullptr && row->live_only) {
            std::optional<std::string> value;
            if (node_option_has_value(args, i, *row)) {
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
    apply_ros2_parameters(options, settings, out);
    return settings;
}

}  // namespace orvex
