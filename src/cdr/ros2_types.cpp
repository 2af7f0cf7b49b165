/*
 * Builds the ROS 2 names and full message definitions of the outgoing types, once, on first use.
 * kTypeNames gives each Ros2Type its package and name. TypeTable's constructor turns each entry
 * into "pkg/msg/Type", the DDS type name and a definition. The definition is assembled by
 * append_definition from the .msg texts that ros2_msg_file returns, following the dependencies
 * msg_dependencies finds in each text. The Ros2TypeInfo views point into strings held by the same
 * static table. A missing .msg text or a table out of enum order throws from the first call of
 * ros2_type_info.
 */
#include "cdr/ros2_types.h"

#include <cctype>
#include <set>
#include <stdexcept>
#include <string>

namespace orvex {

namespace {

struct TypeName {
    Ros2Type type;
    std::string_view package;
    std::string_view name;
};

// Entries must follow Ros2Type's order, because the constructor checks that entry i holds the enum
// value i. If an entry is missing, the remaining slots are value-initialized to kUInt8 with empty
// names, and that check then throws.
constexpr TypeName kTypeNames[kRos2TypeCount] = {
    {Ros2Type::kUInt8, "std_msgs", "UInt8"},
    {Ros2Type::kUInt16, "std_msgs", "UInt16"},
    {Ros2Type::kBool, "std_msgs", "Bool"},
    {Ros2Type::kPointStamped, "geometry_msgs", "PointStamped"},
    {Ros2Type::kVector3Stamped, "geometry_msgs", "Vector3Stamped"},
    {Ros2Type::kTimeReference, "sensor_msgs", "TimeReference"},
    {Ros2Type::kNavSatFix, "sensor_msgs", "NavSatFix"},
    {Ros2Type::kImu, "sensor_msgs", "Imu"},
    {Ros2Type::kPoseWithCovarianceStamped, "geometry_msgs", "PoseWithCovarianceStamped"},
    {Ros2Type::kOdometry, "nav_msgs", "Odometry"},
    {Ros2Type::kPath, "nav_msgs", "Path"},
    {Ros2Type::kTfMessage, "tf2_msgs", "TFMessage"},
    {Ros2Type::kDiagnosticArray, "diagnostic_msgs", "DiagnosticArray"},
};

// The built-in field types of .msg files. A field of one of these types adds no dependency; a
// constant line such as "byte OK=0" is skipped the same way.
bool is_primitive(std::string_view type) {
    static const std::set<std::string_view> kPrimitives = {
        "bool",  "byte",   "char",  "float32", "float64", "int8",   "uint8",
        "int16", "uint16", "int32", "uint32",  "int64",   "uint64", "string"};
    return kPrimitives.count(type) > 0;
}

// '/' counts as part of a name so that "std_msgs/Header" reads as one token.
bool is_type_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '/';
}

// The cast to unsigned char keeps negative char values out of std::isspace, which accepts only
// unsigned char values and EOF.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The complex types a .msg text names, as "pkg/Type", in sorted order. This is rosbag2's
// dependency scan (a type name at the start of a line, optionally followed by [..], then
// white space; comment lines start with '#' and never match) for texts whose field and constant
// lines all carry a name after the type, as every .msg file does.
std::set<std::string> msg_dependencies(std::string_view text, std::string_view package) {
    std::set<std::string> dependencies;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) {
            line_end = text.size();
        }
        std::size_t pos = line_start;
        // Indented lines are scanned from their first non-space character. A comment line,
        // indented or not, then starts with '#', which ends the type at zero length.
        while (pos < line_end && is_space(text[pos])) {
            ++pos;
        }
        const std::size_t type_start = pos;
        while (pos < line_end && is_type_char(text[pos])) {
            ++pos;
        }
        const std::string_view type = text.substr(type_start, pos - type_start);
        // An array suffix is skipped up to and past its ']'. For "geometry_msgs/PoseStamped[]
        // poses", the type is "geometry_msgs/PoseStamped" and pos lands on the space after ']'. If
        // no ']' follows anywhere, pos runs to the end of the text and the line does not count.
        if (pos < line_end && text[pos] == '[') {
            pos = text.find(']', pos);
            pos = pos == std::string_view::npos ? text.size() : pos + 1;
        }
        // The type must be followed by white space (the end of the line counts).
        const bool typed_line = !type.empty() && pos < text.size() && is_space(text[pos]);
        if (typed_line && !is_primitive(type)) {
            // A bare type refers to the file's own package. For example, "Pose pose" read for
            // geometry_msgs gives "geometry_msgs/Pose".
            if (type.find('/') == std::string_view::npos) {
                dependencies.insert(std::string(package) + "/" + std::string(type));
            } else {
                dependencies.insert(std::string(type));
            }
        }
        // Steps past the '\n'. On a last line with no newline, line_end is text.size(), so the
        // loop ends.
        line_start = line_end + 1;
    }
    return dependencies;
}

std::string_view msg_file_or_throw(const std::string& name) {
    const std::string_view text = ros2_msg_file(name);
    if (text.empty()) {
        throw std::logic_error("no ROS 2 .msg text shipped for " + name);
    }
    return text;
}

// Depth-first, with `seen` shared across the whole recursion so each type is emitted at most once.
// Dependencies are taken in std::set order. For nav_msgs/Odometry this gives PoseWithCovariance,
// Pose, Point, Quaternion, then TwistWithCovariance, Twist, Vector3, then Header and Time.
void append_definition(const std::string& name, std::set<std::string>& seen, std::string& out) {
    const std::string_view text = msg_file_or_throw(name);
    out.append(text);
    // The package of `name` (text before the first '/') is used to qualify bare type names in its
    // text.
    const std::string package = name.substr(0, name.find('/'));
    for (const std::string& dependency : msg_dependencies(text, package)) {
        // A type is marked seen before its own text is appended. A type reached again, deeper in
        // the recursion or from a later sibling, is therefore not repeated.
        if (seen.insert(dependency).second) {
            // The appended text already ends in '\n', so this newline leaves an empty line before
            // the row of '='.
            out += '\n';
            out.append(80, '=');
            out += "\nMSG: ";
            out += dependency;
            out += '\n';
            append_definition(dependency, seen, out);
        }
    }
}

struct TypeStrings {
    std::string name;
    std::string dds_name;
    std::string definition;
};

// infos hold views into strings of the same object. The table is only ever built in place as a
// function-local static, so those strings never move.
struct TypeTable {
    std::array<TypeStrings, kRos2TypeCount> strings;
    std::array<Ros2TypeInfo, kRos2TypeCount> infos;

    // For kNavSatFix this builds "sensor_msgs/msg/NavSatFix", "sensor_msgs::msg::dds_::NavSatFix_"
    // and the lookup key "sensor_msgs/NavSatFix".
    TypeTable() {
        for (std::size_t i = 0; i < kRos2TypeCount; ++i) {
            const TypeName& type = kTypeNames[i];
            if (static_cast<std::size_t>(type.type) != i) {
                throw std::logic_error("ROS 2 type table out of order");
            }
            TypeStrings& s = strings[i];
            s.name.append(type.package).append("/msg/").append(type.name);
            s.dds_name.append(type.package).append("::msg::dds_::").append(type.name) += '_';
            std::string msg_name(type.package);
            msg_name.append("/").append(type.name);
            // A fresh set for each type, so each definition carries every type it depends on.
            std::set<std::string> seen;
            append_definition(msg_name, seen, s.definition);
            infos[i] = Ros2TypeInfo{s.name, s.dds_name, s.definition};
        }
    }
};

// Built on the first call, with initialization guarded by the language. If the constructor throws,
// the static stays uninitialized and the next call tries to build it again.
const TypeTable& type_table() {
    static const TypeTable table;
    return table;
}

}  // namespace

const Ros2TypeInfo& ros2_type_info(Ros2Type type) {
    const auto index = static_cast<std::size_t>(type);
    // Guards against integers cast into Ros2Type beyond its last enumerator.
    if (index >= kRos2TypeCount) {
        throw std::out_of_range("not a ROS 2 type of this system");
    }
    return type_table().infos[index];
}

const std::array<Ros2Type, kRos2TypeCount>& all_ros2_types() {
    // Read straight from kTypeNames, whose order TypeTable's constructor checks against Ros2Type.
    static const std::array<Ros2Type, kRos2TypeCount> kTypes = [] {
        std::array<Ros2Type, kRos2TypeCount> types{};
        for (std::size_t i = 0; i < kRos2TypeCount; ++i) {
            types[i] = kTypeNames[i].type;
        }
        return types;
    }();
    return kTypes;
}

}  // namespace orvex
