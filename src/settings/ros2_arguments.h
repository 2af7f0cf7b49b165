#pragma once

// ROS 2 arguments as rcl reads them (rcl/src/rcl/arguments.c, Humble): one or more
// "--ros-args ... [--]" blocks with parameter overrides (-p/--param name:=value), parameter
// files (--params-file), remappings (-r/--remap from:=to, __ns:=, __node:=), log levels
// (--log-level) and the flags rcl knows besides. A node name and namespace, relative topic
// names resolved under them, remappings applied after, as rcl resolves names.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/options.h"

namespace orvex {

// " (ROS 2 parameter)": the echo's mark of a setting that a ROS 2 parameter gave.
inline constexpr std::string_view kSetByRos2Parameter = " (ROS 2 parameter)";

// A malformed or unknown ROS argument, a parameter file that cannot be read, a name that is no
// valid ROS name; the message is one line.
class RosArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One "-r" rule. `node` limits it to the node of that name ("node:from:=to"); empty: any node.
struct RemapRule {
    enum class Kind { kName, kTopicOnly, kServiceOnly, kNodeName, kNamespace };
    Kind kind = Kind::kName;
    std::string node;
    std::string from;  // as given, for name rules
    std::string to;    // as given
};

// Parameters of the nodes that `node` (a file's key or the prefix of "-p node:name:=value";
// "/**" for every node) matches, in the order they were given.
struct NodeParameters {
    std::string node;
    std::vector<std::pair<std::string, ParameterValue>> values;
};

struct Ros2Arguments {
    // The arguments outside every --ros-args block: the program path, then its own words.
    ArgumentList program_args;
    // As rcl keeps them: one entry per node key in order of first appearance, a later value of
    // the same name for the same key replacing the earlier one in place.
    std::vector<NodeParameters> parameters;
    std::vector<std::string> params_files;
    std::vector<RemapRule> remaps;
    // Each "--log-level" value as given ("debug", "my_node:=warn").
    std::vector<std::string> log_levels;
    // Other ROS arguments that rcl accepts and this program has no use for, as given
    // ("--enclave /e", "--disable-rosout-logs").
    std::vector<std::string> accepted_without_effect;
    // "from:=to" words outside the blocks that rcl took as remappings in their deprecated form.
    std::vector<std::string> deprecated_remaps;
};

// Reads the ROS arguments of `args` (program path first). With `outside_remaps`, a word
// outside the blocks that is a valid remapping is one, in its deprecated form, as rcl takes it;
// otherwise such words stay with the program (the ROS 1 node's "__ns:=" and "__name:="). Reads
// every --params-file at its place. Throws RosArgumentError, naming the argument, for anything
// rcl refuses and for ROS arguments it does not know (rclcpp refuses those).
Ros2Arguments parse_ros2_arguments(const ArgumentList& args, bool outside_remaps);

// Whether `args` hold a --ros-args block.
bool has_ros_arguments(const ArgumentList& args);

// A YAML value as rcl types it (rcl_yaml_param_parser): unquoted true/yes/on/y (any case rcl
// allows) a bool, what strtoll reads whole (base 0) an integer, what strtod reads whole a real
// number, anything else or anything quoted a string; a list is kept as "a list". An integer
// beyond 32 bits is kept as such for the reader to refuse.
ParameterValue ros2_scalar(const std::string& text, bool quoted);

// The type of a parameter's value as rclcpp names it ("bool", "integer", "double", "string") or
// as the value describes itself.
std::string_view parameter_type_name(const ParameterValue& value);

// The parameters of a ROS 2 parameter file: node keys (nested keys joined with "/") down to
// "ros__parameters", then names (nested keys joined with "."). Throws RosArgumentError.
std::vector<NodeParameters> read_ros2_params_file(const std::string& path);

// Whether a node key matches the node's fully qualified name, as rclcpp matches them: "/*"
// one name segment, "/**" any number; a key without a leading "/" gets one.
bool node_key_matches(const std::string& key, const std::string& node_fqn);

// The parameters that apply to the node `node_fqn`, the last value of each name winning in
// rclcpp's order. Names are the options' names, "qos_overrides.<topic>.publisher.<policy>".
std::vector<std::pair<std::string, ParameterValue>> parameters_for(const Ros2Arguments& arguments,
                                                                   const std::string& node_fqn);

// The node's name and namespace and the rules that rename its topics.
struct Ros2Naming {
    std::string node_name;
    std::string node_namespace = "/";
    std::vector<RemapRule> remaps;

    std::string fully_qualified_name() const;
    // `name` expanded as rcl expands topic names (relative under the namespace, "~" the node's
    // own), then the first topic remapping that matches; throws RosArgumentError for a name
    // that is no valid ROS topic name.
    std::string resolve_topic(const std::string& name) const;
};

// The node's naming: `default_name` and `default_namespace` unless the arguments' first
// matching "__node:=" or "__ns:=" rule says otherwise. Throws for an invalid namespace.
Ros2Naming ros2_naming(const Ros2Arguments& arguments, const std::string& default_name,
                       const std::string& default_namespace);

// Whether `name` is a valid fully qualified ROS topic name (rmw_validate_full_topic_name).
bool valid_full_topic_name(std::string_view name);

}  // namespace orvex
