/*
 * Turns ROS 2 command-line arguments into a Ros2Setup and echoes what was found. read_ros2_setup
 * parses the arguments and resolves the node naming, then prints them. It then sorts node
 * parameters into QoS overrides, kept unchecked, and option values, checked against the option
 * rows. print_ros2_topic_names and apply_qos_overrides take that setup afterwards, together with
 * the settings, to list and configure the topics actually published.
 */
#include "ros2/ros2_setup.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "ros2/ros2_solution_sink.h"
#include "settings/console_text.h"
#include "solution/ros2_qos.h"
#include "solution/topics.h"

namespace orvex {

namespace {

constexpr std::string_view kNodeEcho = "ROS 2 node: ";
constexpr std::string_view kParamsFileEcho = "ROS 2 parameter file: ";
constexpr std::string_view kRemapEcho = "ROS 2 remapping: ";
constexpr std::string_view kLogLevelEchoStart = "ROS 2 log level ";
constexpr std::string_view kLogLevelEchoEnd = ": accepted; the console output does not change";
constexpr std::string_view kAcceptedEchoStart = "ROS 2 argument ";
constexpr std::string_view kAcceptedEchoEnd = ": accepted, no effect here";
// Composed as rcl words it.
constexpr std::string_view kDeprecatedStart = "[WARN] Found remap rule '";
constexpr std::string_view kDeprecatedMiddle =
    "'. This syntax is deprecated. Use '--ros-args --remap ";
constexpr std::string_view kDeprecatedEnd = "' instead.";
constexpr std::string_view kUnknownParameterStart = "[WARN] Unknown ROS 2 parameter ";
constexpr std::string_view kUnknownParameterEnd = ": no option of this name, ignored";
constexpr std::string_view kRos2TopicsHeading = "ROS 2 topics: ";

// Names the expected type in the type-mismatch error: alternative 0 of row.setting reads as bool,
// 1 as integer, and any other as string.
std::string_view type_name(const OptionRow& row) {
    switch (row.setting.index()) {
        case 0:
            return "bool";
        case 1:
            return "integer";
        default:
            return "string";
    }
}

// The value when it has its option's type, as rclcpp checks an override against the declared
// type.
std::optional<ParameterValue> typed_for(const OptionRow& row, const ParameterValue& value) {
    // T is the type of the Settings member the row points to. The value fits only when it holds
    // exactly that alternative; no conversion is tried.
    const bool fits = std::visit(
        [&value](auto member) {
            using T = std::decay_t<decltype(Settings{}.*member)>;
            return std::holds_alternative<T>(value);
        },
        row.setting);
    return fits ? std::optional<ParameterValue>(value) : std::nullopt;
}

// A linear search by exact name over option_rows(); no match gives nullptr.
const OptionRow* find_row(const std::string& name) {
    const auto& rows = option_rows();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&name](const OptionRow& r) { return r.name == name; });
    return row == rows.end() ? nullptr : &*row;
}

}  // namespace

Ros2Setup read_ros2_setup(const ArgumentList& args, bool outside_remaps,
                          const std::string& default_name, const std::string& default_namespace,
                          std::ostream& out) {
    Ros2Setup setup;
    setup.arguments = parse_ros2_arguments(args, outside_remaps);
    setup.naming = ros2_naming(setup.arguments, default_name, default_namespace);

    // Deprecated remap warnings come first, repeating the word as the suggested --remap argument.
    for (const std::string& word : setup.arguments.deprecated_remaps) {
        out << kDeprecatedStart << word << kDeprecatedMiddle << word << kDeprecatedEnd << '\n';
    }
    out << kNodeEcho << setup.naming.fully_qualified_name() << '\n';
    for (const std::string& path : setup.arguments.params_files) {
        out << kParamsFileEcho << path << '\n';
    }
    // The source is shown as written, prefixed by "node:" when the rule names a node; the target
    // is shown resolved through the node's naming.
    for (const RemapRule& rule : setup.naming.remaps) {
        out << kRemapEcho << (rule.node.empty() ? "" : rule.node + ":") << rule.from << " -> "
            << setup.naming.resolve_topic(rule.to) << '\n';
    }
    for (const std::string& level : setup.arguments.log_levels) {
        out << kLogLevelEchoStart << level << kLogLevelEchoEnd << '\n';
    }
    for (const std::string& word : setup.arguments.accepted_without_effect) {
        out << kAcceptedEchoStart << word << kAcceptedEchoEnd << '\n';
    }

    // Only the parameters that parameters_for yields for this node's fully qualified name are
    // considered.
    for (const auto& [name, value] :
         parameters_for(setup.arguments, setup.naming.fully_qualified_name())) {
        // Any name beginning with the QoS override prefix is kept as given, without a row lookup
        // or type check; apply_qos_overrides handles it once the published topics are known.
        if (name.rfind(kQosOverridePrefix, 0) == 0) {
            setup.qos_parameters.emplace_back(name, value);
            continue;
        }
        const OptionRow* row = find_row(name);
        // The effective namespace name is reported as unknown even if a row of that name exists,
        // so it cannot be set as a parameter.
        if (row == nullptr || name == kEffectiveNamespace) {
            out << kUnknownParameterStart << name << kUnknownParameterEnd << '\n';
            continue;
        }
        const std::optional<ParameterValue> typed = typed_for(*row, value);
        // A type mismatch aborts the whole setup, rather than being skipped like an unknown name.
        if (!typed) {
            // rclcpp's InvalidParameterTypeException
            throw RosArgumentError("parameter '" + name + "' has invalid type: expected [" +
                                   std::string(type_name(*row)) + "] got [" +
                                   std::string(parameter_type_name(value)) + "]");
        }
        // A repeated parameter name overwrites the value stored earlier.
        setup.option_parameters[name] = *typed;
    }
    out.flush();
    return setup;
}

void print_ros2_topic_names(const Ros2Setup& setup, const Settings& settings, std::ostream& out) {
    // Prints nothing in the root namespace when there are no remaps.
    if (setup.naming.node_namespace == "/" && setup.naming.remaps.empty()) {
        return;
    }
    out << kRos2TopicsHeading << '\n';
    // Lists only the topics present under the given settings, each by its resolved ROS 2 name; a
    // blank line ends the list.
    for (const TopicSpec& topic : topic_table()) {
        if (topic_present(topic, settings)) {
            out << text::kEchoIndent << ros2_topic_name(topic, settings, setup.naming) << '\n';
        }
    }
    out << '\n';
    out.flush();
}

void apply_qos_overrides(const Ros2Setup& setup, Settings& settings, std::ostream& out) {
    // Collects the resolved names of the topics present under the settings as they stand now, so
    // overrides are matched against what will be published.
    std::vector<std::string> published;
    for (const TopicSpec& topic : topic_table()) {
        if (topic_present(topic, settings)) {
            published.push_back(ros2_topic_name(topic, settings, setup.naming));
        }
    }
    apply_qos_override_parameters(setup.qos_parameters, published, settings, out);
}

}  // namespace orvex
