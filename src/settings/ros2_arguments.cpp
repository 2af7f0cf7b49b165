/*
 * Parses the ROS 2 arguments the node receives and applies them to naming and parameters with
 * rcl's rules and messages. parse_ros2_arguments walks the words and keeps those outside a
 * --ros-args block for the program. Inside the block it collects remap rules, parameter overrides,
 * parameter files and log levels, and refuses a malformed rule with rcl's wording. ros2_naming
 * turns the remaps into a node name, a namespace and name remaps, which Ros2Naming::resolve_topic
 * then applies to topics. parameters_for gathers the values whose node key matches the node's
 * fully qualified name, and a later block overrides an earlier one. ros2_scalar types unquoted
 * values as YAML 1.1 words, integers, reals or text.
 */
#include "settings/ros2_arguments.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "settings/settings_file.h"

namespace orvex {

namespace {

constexpr std::string_view kRosArgsFlag = "--ros-args";
constexpr std::string_view kExplicitEnd = "--";
constexpr std::string_view kSeparator = ":=";
constexpr std::string_view kParametersKey = "ros__parameters";

const OtherParameterValue kList{"a list"};
const OtherParameterValue kDictionary{"a dictionary"};
// A whole number outside int is kept as this description rather than cut down to an int.
const OtherParameterValue kIntegerTooLarge{"an integer beyond 32 bits"};

bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// rcl's TOKEN lexeme: (([a-zA-Z](_)?)|_)([0-9a-zA-Z](_)?)* - no two underscores in a row and
// no leading digit.
bool is_token(std::string_view text) {
    // A token starts with a letter or an underscore. "a_b1" passes, "a__b" fails at its second
    // underscore, and "1a" fails at the start.
    if (text.empty() || (!is_alpha(text.front()) && text.front() != '_')) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '_') {
            if (i > 0 && text[i - 1] == '_') {
                return false;
            }
        } else if (!is_alnum(c)) {
            return false;
        }
    }
    return true;
}

// Splits at every occurrence of `at` and keeps empty pieces. "a//b" gives "a", "", "b", and an
// empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char at) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(at, start);
        // A length of npos takes the rest of the text; otherwise the length is the distance to the
        // separator.
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// token ( '/' token )*, after an optional leading "/" or "~/": the two sides of a name rule.
void check_name(std::string_view name, bool match_side) {
    // The leading "/" or "~/" is taken off, and every remaining segment must be a token. An empty
    // segment is refused, such as the middle of "a//b", the end of "a/", or an empty name.
    std::string_view rest = name;
    if (rest.substr(0, 2) == "~/") {
        rest.remove_prefix(2);
    } else if (rest.substr(0, 1) == "/") {
        rest.remove_prefix(1);
    }
    for (const std::string_view part : split(rest, '/')) {
        if (part == "*" || part == "**") {
            throw RosArgumentError(match_side
                                       ? "Wildcard '" + std::string(part) + "' is not implemented"
                                       : "Expecting token");
        }
        // "\1" to "\9" are backreferences, which are refused before the token check.
        if (part.size() == 2 && part[0] == '\\' && part[1] >= '1' && part[1] <= '9') {
            throw RosArgumentError("Backreferences are not implemented");
        }
        if (!is_token(part)) {
            throw RosArgumentError("'" + std::string(part) + "' is not a valid name token");
        }
    }
}

// The optional "node:" that leads a rule, taken off `rule`.
std::string take_node_prefix(std::string_view& rule) {
    // A colon leads a node prefix only if it does not start ":=" or "://" and what precedes it is
    // a token. "talker:chatter:=x" yields node "talker" and leaves "chatter:=x". In "chatter:=x"
    // the first colon starts ":=", so no node is taken.
    const std::size_t colon = rule.find(':');
    if (colon == std::string_view::npos || rule.substr(colon, 2) == kSeparator ||
        rule.substr(colon, 3) == "://" || !is_token(rule.substr(0, colon))) {
        return {};
    }
    std::string node(rule.substr(0, colon));
    rule.remove_prefix(colon + 1);
    return node;
}

// Sorts a rule by its left side: __node or __name sets the node name, __ns sets the namespace, and
// anything else is a name remap. A name remap can be limited to topics or services by a scheme
// prefix.
RemapRule parse_remap_rule(std::string_view text) {
    RemapRule rule;
    std::string_view rest = text;
    rule.node = take_node_prefix(rest);
    const std::size_t separator = rest.find(kSeparator);
    if (separator == std::string_view::npos) {
        throw RosArgumentError("Expecting ':='");
    }
    std::string_view from = rest.substr(0, separator);
    // Everything after the first ":=" is the right side, so a second ":=" becomes part of it and
    // fails the checks.
    const std::string_view to = rest.substr(separator + kSeparator.size());
    if (from == "__node" || from == "__name") {
        if (!is_token(to)) {
            throw RosArgumentError("Node name not remapped to invalid name: '" + std::string(to) +
                                   "'");
        }
        rule.kind = RemapRule::Kind::kNodeName;
    } else if (from == "__ns") {
        // '/' ( token '/' )* token?  - a fully qualified namespace, a trailing slash allowed.
        bool valid = !to.empty() && to.front() == '/';
        // "/a/b/" passes, because its trailing slash is cut and "a" and "b" are tokens. "/" alone
        // passes with no inner check. "a/b" and "/a//b" are refused.
        if (valid && to.size() > 1) {
            const std::string_view inner =
                to.back() == '/' ? to.substr(1, to.size() - 2) : to.substr(1);
            for (const std::string_view part : split(inner, '/')) {
                valid = valid && is_token(part);
            }
        }
        if (!valid) {
            throw RosArgumentError("Namespace not remapped to a fully qualified name (found: " +
                                   std::string(to) + ")");
        }
        rule.kind = RemapRule::Kind::kNamespace;
    } else {
        if (from.substr(0, 11) == "rostopic://") {
            rule.kind = RemapRule::Kind::kTopicOnly;
            from.remove_prefix(11);
        } else if (from.substr(0, 13) == "rosservice://") {
            rule.kind = RemapRule::Kind::kServiceOnly;
            from.remove_prefix(13);
        }
        // The left side is a match pattern, so a wildcard there gets rcl's "not implemented"
        // message. On the right side a wildcard is simply not a token.
        check_name(from, true);
        check_name(to, false);
    }
    rule.from = std::string(from);
    rule.to = std::string(to);
    return rule;
}

// A YAML node as rcl types it; a map has no place in a parameter value.
ParameterValue yaml_value(const YAML::Node& node) {
    if (node.IsSequence()) {
        return kList;
    }
    if (node.IsMap()) {
        return kDictionary;
    }
    if (node.IsNull()) {
        throw RosArgumentError("a parameter without a value");
    }
    // yaml-cpp tags a quoted scalar "!", so '5' stays the text "5" while an unquoted 5 becomes an
    // int.
    return ros2_scalar(node.Scalar(), node.Tag() == "!");
}

// Sets `name` for `node` as rcl does: a name already given for that key is replaced in place.
void set_parameter(std::vector<NodeParameters>& parameters, const std::string& node,
                   const std::string& name, ParameterValue value) {
    // Node keys and names keep the order in which they were first seen. A repeated name replaces
    // its value at its first position instead of being appended.
    auto entry = std::find_if(parameters.begin(), parameters.end(),
                              [&node](const NodeParameters& p) { return p.node == node; });
    if (entry == parameters.end()) {
        parameters.push_back(NodeParameters{node, {}});
        entry = std::prev(parameters.end());
    }
    auto existing = std::find_if(entry->values.begin(), entry->values.end(),
                                 [&name](const auto& v) { return v.first == name; });
    if (existing != entry->values.end()) {
        existing->second = std::move(value);
    } else {
        entry->values.emplace_back(name, std::move(value));
    }
}

// Applies `from` entry by entry, so its values win over those already in `into` for the same node
// key and name.
void merge(std::vector<NodeParameters>& into, const std::vector<NodeParameters>& from) {
    for (const NodeParameters& node : from) {
        for (const auto& [name, value] : node.values) {
            set_parameter(into, node.node, name, value);
        }
    }
}

// name: ( token | '/' )+ ( '.' ( token | '/' )+ )*
void check_parameter_name(std::string_view name) {
    // Dots separate pieces, and slashes split each piece; empty slash parts are skipped. "a.b" and
    // "/a/b" pass. A piece holding neither a token nor a slash is refused, such as the empty
    // middle piece of "a..b" or an empty name.
    for (const std::string_view piece : split(name, '.')) {
        bool something = false;
        for (const std::string_view part : split(piece, '/')) {
            if (part.empty()) {
                continue;
            }
            if (part == "*" || part == "**") {
                throw RosArgumentError("Wildcard '" + std::string(part) + "' is not implemented");
            }
            if (!is_token(part)) {
                throw RosArgumentError("'" + std::string(part) + "' is not a valid name token");
            }
            something = true;
        }
        if (!something && piece.find('/') == std::string_view::npos) {
            throw RosArgumentError("Expecting token or wildcard");
        }
    }
}

void parse_parameter_rule(std::string_view text, std::vector<NodeParameters>& parameters) {
    std::string_view rest = text;
    std::string node = take_node_prefix(rest);
    if (node.empty()) {
        node = "/**";
    }
    const std::size_t separator = rest.find(kSeparator);
    if (separator == std::string_view::npos) {
        throw RosArgumentError("Expecting ':='");
    }
    const std::string name(rest.substr(0, separator));
    check_parameter_name(name);
    const std::string value_text(rest.substr(separator + kSeparator.size()));
    YAML::Node value;
    try {
        value = YAML::Load(value_text);
    } catch (const YAML::Exception& e) {
        throw RosArgumentError("no valid YAML value: " + e.msg);
    }
    // An empty or blank value also loads as null, but it falls through to yaml_value, which
    // refuses it. Only a written null word such as "~" or "null" is kept as text.
    if (value.IsNull() && !value_text.empty() &&
        value_text.find_first_not_of(" \t") != std::string::npos) {
        // "~" or "null": rcl keeps the word as text.
        set_parameter(parameters, node, name, ros2_scalar(value_text, false));
        return;
    }
    set_parameter(parameters, node, name, yaml_value(value));
}

// rcutils_logging_severity_level_from_string: the level names in any case.
bool is_severity(std::string level) {
    std::transform(level.begin(), level.end(), level.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return level == "UNSET" || level == "DEBUG" || level == "INFO" || level == "WARN" ||
           level == "ERROR" || level == "FATAL";
}

void check_log_level(std::string_view text) {
    // A bare word sets the default level, and "name:=level" sets one logger. In that form the name
    // must not be empty and the level must be a token and a severity name. "rcl:=warn" passes and
    // ":=INFO" is refused.
    const std::size_t separator = text.find(kSeparator);
    if (separator == std::string_view::npos) {
        if (!is_severity(std::string(text))) {
            throw RosArgumentError("Argument does not use a valid severity level");
        }
        return;
    }
    if (separator == 0) {
        throw RosArgumentError("Argument has an invalid logger item that name is empty");
    }
    const std::string_view level = text.substr(separator + kSeparator.size());
    if (!is_token(level) || !is_severity(std::string(level))) {
        throw RosArgumentError("Argument does not use a valid severity level");
    }
}

bool is_disabling_flag(std::string_view word) {
    // Accepts exactly the six combinations of the two prefixes and the three log names, such as
    // "--disable-rosout-logs".
    constexpr std::array<std::string_view, 2> kPrefixes{"--enable-", "--disable-"};
    return std::any_of(kPrefixes.begin(), kPrefixes.end(), [word](std::string_view prefix) {
        if (word.substr(0, prefix.size()) != prefix) {
            return false;
        }
        const std::string_view suffix = word.substr(prefix.size());
        return suffix == "stdout-logs" || suffix == "rosout-logs" || suffix == "external-lib-logs";
    });
}

// The value of `flag` at args[i + 1], or the error rcl gives for a trailing flag.
// `missing` ends rcl's message for a flag at the end ("No remap rule found.").
const std::string& value_after(const ArgumentList& args, std::size_t i,
                               const std::string& missing) {
    // For "-r" as the last word, the message reads: Couldn't parse trailing -r flag. No remap rule
    // found.
    if (i + 1 >= args.size()) {
        throw RosArgumentError("Couldn't parse trailing " + args[i] + " flag. " + missing);
    }
    return args[i + 1];
}

std::string error_for(const std::string& what, const std::string& flag, const std::string& value,
                      const std::exception& e) {
    // A remap rule "foo" after "-r" gives: Couldn't parse remap rule: '-r foo'. Error: Expecting
    // ':='
    return "Couldn't parse " + what + ": '" + flag + " " + value + "'. Error: " + e.what();
}

// Walks a parameter file's map down to "ros__parameters", then its names.
void read_parameter_names(const YAML::Node& map, const std::string& prefix, NodeParameters& into) {
    // Nested maps flatten into dotted names, so "a: {b: 1}" under ros__parameters becomes a.b = 1.
    // Lists and scalars end the descent and are typed by yaml_value, so a null value here throws.
    for (const auto& entry : map) {
        const std::string name =
            prefix.empty() ? entry.first.Scalar() : prefix + "." + entry.first.Scalar();
        if (entry.second.IsMap()) {
            read_parameter_names(entry.second, name, into);
        } else {
            into.values.emplace_back(name, yaml_value(entry.second));
        }
    }
}

void read_node_keys(const YAML::Node& map, const std::string& node,
                    std::vector<NodeParameters>& into, const std::string& path) {
    // Keys above ros__parameters join into a node path with "/": "ns: {talker: {ros__parameters:
    // ...}}" gives the node "ns/talker". A key that already starts with "/" is appended without
    // another slash.
    for (const auto& entry : map) {
        const std::string key = entry.first.Scalar();
        if (key == kParametersKey) {
            if (node.empty()) {
                throw RosArgumentError(path + ": ros__parameters without a node name");
            }
            if (!entry.second.IsMap()) {
                std::string message = path;
                message.append(": ros__parameters of ")
                    .append(node)
                    .append(" holds no map of parameter names");
                throw RosArgumentError(message);
            }
            NodeParameters parameters;
            read_parameter_names(entry.second, "", parameters);
            // Merged through set_parameter, so duplicate names inside the map, and names from an
            // earlier block for the same node, are replaced in place.
            std::vector<NodeParameters> one{NodeParameters{node, {}}};
            one.front().values = std::move(parameters.values);
            merge(into, one);
            continue;
        }
        // A scalar or a list above ros__parameters has no node to belong to. The empty-key check
        // also keeps key.front() below from reading an empty key.
        if (!entry.second.IsMap() || key.empty()) {
            std::string message = path;
            message.append(": a value before ros__parameters (at ").append(node);
            if (!node.empty()) {
                message.append("/");
            }
            message.append(key).append(")");
            throw RosArgumentError(message);
        }
        std::string joined = node;
        if (!joined.empty() && joined.back() != '/' && key.front() != '/') {
            joined += '/';
        }
        joined += key;
        read_node_keys(entry.second, joined, into, path);
    }
}

// Names as rcl compares them: "~" and relative names expanded for the node.
std::string expand(const std::string& name, const std::string& node_name,
                   const std::string& node_namespace) {
    // The root namespace counts as empty, so names do not begin with "//". For node "talker" in
    // "/ns": "~" gives "/ns/talker", "~/x" gives "/ns/talker/x", "x" gives "/ns/x", and "/x" stays
    // as it is.
    const std::string ns = node_namespace == "/" ? "" : node_namespace;
    if (name == "~") {
        return ns + "/" + node_name;
    }
    if (name.rfind("~/", 0) == 0) {
        return ns + "/" + node_name + name.substr(1);
    }
    if (!name.empty() && name.front() == '/') {
        return name;
    }
    return ns + "/" + name;
}

std::string trimmed_namespace(std::string ns) {
    // Drops one trailing slash but keeps "/" itself, so "/ns/" becomes "/ns".
    if (ns.size() > 1 && ns.back() == '/') {
        ns.pop_back();
    }
    return ns;
}

}  // namespace

// Types an unquoted scalar in this order: the boolean words, a whole number, the YAML infinities
// and NaNs, a real number, and otherwise the text itself. Quoted text is never converted.
ParameterValue ros2_scalar(const std::string& text, bool quoted) {
    if (quoted) {
        return text;
    }
    static const std::vector<std::string_view> kTrue{"Y",    "y",    "yes", "Yes", "YES", "true",
                                                     "True", "TRUE", "on",  "On",  "ON"};
    static const std::vector<std::string_view> kFalse{"N",     "n",     "no",  "No",  "NO", "false",
                                                      "False", "FALSE", "off", "Off", "OFF"};
    if (std::find(kTrue.begin(), kTrue.end(), text) != kTrue.end()) {
        return true;
    }
    if (std::find(kFalse.begin(), kFalse.end(), text) != kFalse.end()) {
        return false;
    }
    if (!text.empty()) {
        char* end = nullptr;
        errno = 0;
        // Base 0 accepts decimal, hex and octal, so "0x1771" gives 6001 and "010" gives 8. A
        // number beyond long long sets ERANGE and goes on to be read as a real.
        const long long whole = std::strtoll(text.c_str(), &end, 0);
        // The whole text must be used. "5x" stops early and is not a number, and "1.5" stops at
        // the dot and is left to strtod.
        if (errno == 0 && end != text.c_str() && *end == '\0') {
            if (whole < INT_MIN || whole > INT_MAX) {
                return kIntegerTooLarge;
            }
            return static_cast<int>(whole);
        }
        static const std::vector<std::string_view> kInfinities{
            ".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF"};
        static const std::vector<std::string_view> kNans{".nan", ".NaN", ".NAN"};
        if (std::find(kNans.begin(), kNans.end(), text) != kNans.end()) {
            return std::strtod("nan", nullptr);
        }
        if (std::find(kInfinities.begin(), kInfinities.end(), text) != kInfinities.end()) {
            const double infinity = std::strtod("inf", nullptr);
            return text.front() == '-' ? -infinity : infinity;
        }
        errno = 0;
        end = nullptr;
        const double real = std::strtod(text.c_str(), &end);
        if (errno == 0 && end != text.c_str() && *end == '\0') {
            return real;
        }
    }
    return text;
}

bool has_ros_arguments(const ArgumentList& args) {
    return std::find(args.begin(), args.end(), kRosArgsFlag) != args.end();
}

Ros2Arguments parse_ros2_arguments(const ArgumentList& args, bool outside_remaps) {
    // Word 0, the program path, always goes to program_args. "--ros-args" opens a block and "--"
    // closes it. Another "--ros-args" inside a block is skipped, and the words after a closed
    // block belong to the program again.
    Ros2Arguments result;
    std::vector<std::string> unknown;
    bool in_block = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (!in_block || i == 0) {
            if (i > 0 && word == kRosArgsFlag) {
                in_block = true;
                continue;
            }
            // With outside_remaps, a word holding ":=" that parses as a remap is taken as one and
            // also listed as deprecated. A word that fails to parse stays the program's.
            if (i > 0 && outside_remaps && word.find(kSeparator) != std::string::npos) {
                try {
                    result.remaps.push_back(parse_remap_rule(word));
                    result.deprecated_remaps.push_back(word);
                    continue;
                } catch (const RosArgumentError&) {
                    // not a remapping: the program's own word, as for rcl
                }
            }
            result.program_args.push_back(word);
            continue;
        }
        if (word == kRosArgsFlag) {
            continue;
        }
        if (word == kExplicitEnd) {
            in_block = false;
            continue;
        }
        // Each flag that takes a value consumes the next word through ++i. A parse error is thrown
        // again with the flag and its value added.
        if (word == "-p" || word == "--param") {
            const std::string& rule = value_after(args, i, "No parameter override rule found.");
            try {
                parse_parameter_rule(rule, result.parameters);
            } catch (const RosArgumentError& e) {
                throw RosArgumentError(error_for("parameter override rule", word, rule, e));
            }
            ++i;
        } else if (word == "-r" || word == "--remap") {
            const std::string& rule = value_after(args, i, "No remap rule found.");
            try {
                result.remaps.push_back(parse_remap_rule(rule));
            } catch (const RosArgumentError& e) {
                throw RosArgumentError(error_for("remap rule", word, rule, e));
            }
            ++i;
        } else if (word == "--params-file") {
            const std::string& path = value_after(args, i, "No file path provided.");
            try {
                merge(result.parameters, read_ros2_params_file(path));
            } catch (const RosArgumentError& e) {
                throw RosArgumentError(error_for("params file", word, path, e));
            }
            // Recorded only after the file has been read and merged without error.
            result.params_files.push_back(path);
            ++i;
        } else if (word == "--log-level") {
            const std::string& level = value_after(args, i, "No log level provided.");
            try {
                check_log_level(level);
            } catch (const RosArgumentError& e) {
                throw RosArgumentError(error_for("log level", word, level, e));
            }
            result.log_levels.push_back(level);
            ++i;
        } else if (word == "--log-config-file" || word == "--enclave" || word == "-e") {
            const std::string& value =
                value_after(args, i,
                            word == "--log-config-file" ? "No file path provided."
                                                        : "No enclave path provided.");
            // These options are checked only for having a value. The flag and its value are kept
            // together as one entry.
            result.accepted_without_effect.push_back(word);
            result.accepted_without_effect.back().append(" ").append(value);
            ++i;
        } else if (is_disabling_flag(word)) {
            result.accepted_without_effect.push_back(word);
        } else {
            // Unknown words are collected instead of thrown at once, so one error names them all,
            // as in: found unknown ROS arguments: 'a', 'b'
            unknown.push_back(word);
        }
    }
    if (!unknown.empty()) {
        // rclcpp's UnknownROSArgsError
        std::string list;
        for (const std::string& word : unknown) {
            list += (list.empty() ? "'" : ", '") + word + "'";
        }
        throw RosArgumentError("found unknown ROS arguments: " + list);
    }
    return result;
}

std::vector<NodeParameters> read_ros2_params_file(const std::string& path) {
    // Read as every settings file is: a regular file or a pipe, and at most a few kilobytes.
    std::string text;
    // A read failure becomes a RosArgumentError, the error that parse_ros2_arguments wraps with
    // the flag and the path.
    try {
        text = read_settings_file(path, "parameter file");
    } catch (const std::runtime_error& e) {
        throw RosArgumentError(e.what());
    }
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception& e) {
        throw RosArgumentError(path + " is no valid YAML: line " + std::to_string(e.mark.line + 1) +
                               ", column " + std::to_string(e.mark.column + 1) + ": " + e.msg);
    }
    std::vector<NodeParameters> parameters;
    // An empty file gives no parameters.
    if (root.IsNull()) {
        return parameters;
    }
    if (!root.IsMap()) {
        throw RosArgumentError(path + " holds no map of node names");
    }
    read_node_keys(root, "", parameters, path);
    return parameters;
}

bool node_key_matches(const std::string& key, const std::string& node_fqn) {
    const std::string pattern = key.empty() || key.front() != '/' ? "/" + key : key;
    // Both split after their leading "/": "*" stands for one segment, "**" for any number.
    const std::vector<std::string_view> want = split(std::string_view(pattern).substr(1), '/');
    const std::vector<std::string_view> have = split(std::string_view(node_fqn).substr(1), '/');
    // matches[i][j]: want[i..] matches have[j..]
    std::vector<std::vector<char>> matches(want.size() + 1, std::vector<char>(have.size() + 1, 0));
    matches[want.size()][have.size()] = 1;
    // Filled from the ends backwards. "**" either matches no more segments (matches[i + 1][j]) or
    // takes one more (matches[i][j + 1]). "*" or a literal takes exactly one nonempty segment.
    for (std::size_t i = want.size(); i-- > 0;) {
        for (std::size_t j = have.size() + 1; j-- > 0;) {
            if (want[i] == "**") {
                matches[i][j] = static_cast<char>(matches[i + 1][j] != 0 ||
                                                  (j < have.size() && matches[i][j + 1] != 0));
            } else if (j < have.size() && !have[j].empty() &&
                       (want[i] == "*" || want[i] == have[j])) {
                matches[i][j] = matches[i + 1][j + 1];
            }
        }
    }
    return matches[0][0] != 0;
}

std::vector<std::pair<std::string, ParameterValue>> parameters_for(const Ros2Arguments& arguments,
                                                                   const std::string& node_fqn) {
    // Node keys are visited in the order they first appeared. A matching key's values replace
    // earlier values of the same name in place, so a later matching block wins.
    std::vector<std::pair<std::string, ParameterValue>> result;
    for (const NodeParameters& node : arguments.parameters) {
        if (!node_key_matches(node.node, node_fqn)) {
            continue;
        }
        for (const auto& [name, value] : node.values) {
            auto existing = std::find_if(result.begin(), result.end(),
                                         [&name = name](const auto& v) { return v.first == name; });
            if (existing != result.end()) {
                existing->second = value;
            } else {
                result.emplace_back(name, value);
            }
        }
    }
    return result;
}

std::string Ros2Naming::fully_qualified_name() const {
    // The root namespace gives "/name" rather than "//name".
    return (node_namespace == "/" ? "" : node_namespace) + "/" + node_name;
}

std::string Ros2Naming::resolve_topic(const std::string& name) const {
    // The name is expanded and checked before any remap. The first rule that applies to topics, is
    // meant for this node or for every node, and has an expanded left side equal to the name
    // decides the result, which is its expanded right side.
    std::string expanded = expand(name, node_name, node_namespace);
    if (!valid_full_topic_name(expanded)) {
        throw RosArgumentError("not a valid ROS topic name: \"" + name + "\" (" + expanded + ")");
    }
    for (const RemapRule& rule : remaps) {
        if ((rule.kind != RemapRule::Kind::kName && rule.kind != RemapRule::Kind::kTopicOnly) ||
            (!rule.node.empty() && rule.node != node_name)) {
            continue;
        }
        if (expand(rule.from, node_name, node_namespace) == expanded) {
            return expand(rule.to, node_name, node_namespace);
        }
    }
    return expanded;
}

Ros2Naming ros2_naming(const Ros2Arguments& arguments, const std::string& default_name,
                       const std::string& default_namespace) {
    Ros2Naming naming;
    // The default namespace loses a trailing slash and gains a leading one: "ns/" becomes "/ns",
    // and an empty one becomes "/".
    naming.node_name = default_name;
    naming.node_namespace = trimmed_namespace(default_namespace);
    if (naming.node_namespace.empty() || naming.node_namespace.front() != '/') {
        naming.node_namespace.insert(0, "/");
    }
    // Only the first __node rule and the first __ns rule that apply take effect. Name and topic
    // remaps are kept in order for resolve_topic, and service-only rules are dropped.
    bool name_set = false;
    bool namespace_set = false;
    for (const RemapRule& rule : arguments.remaps) {
        // A node's own rules are matched against the name it was created with.
        if (!rule.node.empty() && rule.node != default_name) {
            continue;
        }
        if (rule.kind == RemapRule::Kind::kNodeName && !name_set) {
            naming.node_name = rule.to;
            name_set = true;
        } else if (rule.kind == RemapRule::Kind::kNamespace && !namespace_set) {
            naming.node_namespace = trimmed_namespace(rule.to);
            namespace_set = true;
        } else if (rule.kind == RemapRule::Kind::kName ||
                   rule.kind == RemapRule::Kind::kTopicOnly) {
            naming.remaps.push_back(rule);
        }
    }
    // The root "/" is exempt because valid_full_topic_name requires at least one segment.
    if (naming.node_namespace != "/" && !valid_full_topic_name(naming.node_namespace)) {
        throw RosArgumentError("not a valid ROS namespace: \"" + naming.node_namespace + "\"");
    }
    return naming;
}

bool valid_full_topic_name(std::string_view name) {
    // A full name is "/" followed by segments that are nonempty, do not start with a digit, and
    // hold only letters, digits and underscores. "/a/b_1" passes; "/a/" and "/a/1b" fail. Unlike
    // in is_token, repeated underscores pass.
    if (name.size() < 2 || name.front() != '/' || name.back() == '/') {
        return false;
    }
    for (const std::string_view part : split(name.substr(1), '/')) {
        if (part.empty() || std::isdigit(static_cast<unsigned char>(part.front())) != 0) {
            return false;
        }
        for (const char c : part) {
            if (!is_alnum(c) && c != '_') {
                return false;
            }
        }
    }
    return true;
}

std::string_view parameter_type_name(const ParameterValue& value) {
    // The case numbers follow the order of ParameterValue's alternatives: bool, int, double,
    // string. Any other value names itself by its description, such as "a list".
    switch (value.index()) {
        case 0:
            return "bool";
        case 1:
            return "integer";
        case 2:
            return "double";
        case 3:
            return "string";
        default:
            return std::get<OtherParameterValue>(value).description;
    }
}

}  // namespace orvex
