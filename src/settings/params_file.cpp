#include "settings/params_file.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <variant>

namespace orvex {

namespace {

// Composed as "cannot read the parameter file car.yaml: No such file or directory".
constexpr std::string_view kCannotRead = "cannot read the parameter file ";
constexpr std::string_view kNoYaml = " is no valid YAML: ";
constexpr std::string_view kSeveralDocuments =
    " holds more than one YAML document; roslaunch loads one";
constexpr std::string_view kNoMap = " holds no map of parameter names (name: value per line)";

// What the node calls the values that XML-RPC has no plain type for, or that roslaunch could
// not hand to the master at all.
const OtherParameterValue kDictionary{"a dictionary"};
const OtherParameterValue kList{"a list"};
const OtherParameterValue kOtherType{"a value of another type"};
const OtherParameterValue kNoValue{"no value"};
const OtherParameterValue kIntegerTooLarge{"an integer beyond 32 bits"};

// YAML 1.1's implicit types, as the YAML reader that rosparam uses resolves plain scalars.
const std::regex kBool(
    "yes|Yes|YES|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF");
const std::regex kFloat(
    "[-+]?(?:[0-9][0-9_]*)\\.[0-9_]*(?:[eE][-+][0-9]+)?|\\.[0-9_]+(?:[eE][-+][0-9]+)?"
    "|[-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\\.[0-9_]*|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)");
const std::regex kInt(
    "[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+"
    "|[-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+");
const std::regex kTimestamp(
    "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]"
    "|[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?(?:[Tt]|[ \\t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9]"
    "(?:\\.[0-9]*)?(?:[ \\t]*(?:Z|[-+][0-9][0-9]?(?::[0-9][0-9])?))?");
// rosparam's angles: deg(90) and rad(1.57), plain or tagged !degrees and !radians.
const std::regex kAngle("(deg|rad)\\([^)]*\\)");

std::string without_underscores(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c != '_') {
            digits += c;
        }
    }
    return digits;
}

// The sign of a number's text, taken off.
double take_sign(std::string& text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        const double sign = text.front() == '-' ? -1.0 : 1.0;
        text.erase(0, 1);
        return sign;
    }
    return 1.0;
}

// 190:20:30 is 190 * 3600 + 20 * 60 + 30.
double sexagesimal(const std::string& text) {
    double value = 0.0;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ':')) {
        value = value * 60.0 + std::strtod(part.c_str(), nullptr);
    }
    return value;
}

ParameterValue integer_value(std::string_view scalar) {
    std::string digits = without_underscores(scalar);
    const double sign = take_sign(digits);
    if (digits.find(':') != std::string::npos) {
        const double value = sign * sexagesimal(digits);
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            return kIntegerTooLarge;
        }
        return static_cast<int>(value);
    }
    int base = 10;
    if (digits.rfind("0b", 0) == 0) {
        base = 2;
        digits.erase(0, 2);
    } else if (digits.rfind("0x", 0) == 0) {
        base = 16;
        digits.erase(0, 2);
    } else if (digits.size() > 1 && digits.front() == '0') {
        base = 8;
    }
    errno = 0;
    const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, base);
    const unsigned long long limit =
        sign < 0 ? 1ULL + std::numeric_limits<int>::max() : std::numeric_limits<int>::max();
    if (errno == ERANGE || magnitude > limit) {
        return kIntegerTooLarge;
    }
    return static_cast<int>(sign < 0 ? -static_cast<long long>(magnitude)
                                     : static_cast<long long>(magnitude));
}

ParameterValue real_value(std::string_view scalar) {
    std::string digits = without_underscores(scalar);
    if (digits.find("nan") != std::string::npos || digits.find("NaN") != std::string::npos ||
        digits.find("NAN") != std::string::npos) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double sign = take_sign(digits);
    if (digits.find_first_of("iI") != std::string::npos) {
        return sign * std::numeric_limits<double>::infinity();
    }
    if (digits.find(':') != std::string::npos) {
        return sign * sexagesimal(digits);
    }
    return sign * std::strtod(digits.c_str(), nullptr);
}

// An angle in radians; rosparam evaluates rad(...) as an expression, which only a number
// stands for here.
ParameterValue angle_value(const std::string& scalar, bool degrees) {
    std::string number = scalar;
    if (std::regex_match(scalar, kAngle)) {
        number = scalar.substr(4, scalar.size() - 5);
    }
    char* rest = nullptr;
    const double value = std::strtod(number.c_str(), &rest);
    while (rest != nullptr && *rest != '\0' && std::isspace(static_cast<unsigned char>(*rest))) {
        ++rest;
    }
    if (number.empty() || rest == nullptr || *rest != '\0') {
        return kOtherType;
    }
    constexpr double kPi = 3.14159265358979323846;
    return degrees ? value * kPi / 180.0 : value;
}

ParameterValue plain_scalar(const std::string& scalar) {
    if (std::regex_match(scalar, kBool)) {
        const char first = scalar.front();
        return first == 'y' || first == 'Y' || first == 't' || first == 'T' || scalar == "on" ||
               scalar == "On" || scalar == "ON";
    }
    if (std::regex_match(scalar, kFloat)) {
        return real_value(scalar);
    }
    if (std::regex_match(scalar, kInt)) {
        return integer_value(scalar);
    }
    if (std::regex_match(scalar, kTimestamp)) {
        return kOtherType;  // a date, which XML-RPC carries as its own type
    }
    if (std::regex_match(scalar, kAngle)) {
        return angle_value(scalar, scalar.front() == 'd');
    }
    return scalar;
}

ParameterValue typed(const YAML::Node& node) {
    if (node.IsMap()) {
        return kDictionary;
    }
    if (node.IsSequence()) {
        return kList;
    }
    if (!node.IsScalar()) {
        return kNoValue;  // "name:" alone, or ~ or null
    }
    const std::string& tag = node.Tag();
    const std::string& scalar = node.Scalar();
    if (tag == "?") {
        return plain_scalar(scalar);
    }
    if (tag == "!" || tag == "tag:yaml.org,2002:str") {
        return scalar;  // quoted or a block: text, whatever it reads like
    }
    if (tag == "!degrees" || tag == "!radians") {
        return angle_value(scalar, tag == "!degrees");
    }
    if (tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float" ||
        tag == "tag:yaml.org,2002:bool") {
        return plain_scalar(scalar);
    }
    return kOtherType;
}

std::string read_whole(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw std::runtime_error(std::string(kCannotRead) + path + ": " + std::strerror(EISDIR));
    }
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        throw std::runtime_error(std::string(kCannotRead) + path + ": " + std::strerror(errno));
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        throw std::runtime_error(std::string(kCannotRead) + path);
    }
    return text.str();
}

}  // namespace

PrivateParameters read_params_file(const std::string& path) {
    const std::string text = read_whole(path);
    std::vector<YAML::Node> documents;
    try {
        documents = YAML::LoadAll(text);
    } catch (const YAML::Exception& e) {
        throw std::runtime_error(path + std::string(kNoYaml) + "line " +
                                 std::to_string(e.mark.line + 1) + ", column " +
                                 std::to_string(e.mark.column + 1) + ": " + e.msg);
    }
    if (documents.size() > 1) {
        throw std::runtime_error(path + std::string(kSeveralDocuments));
    }
    PrivateParameters parameters;
    if (documents.empty() || documents.front().IsNull()) {
        return parameters;  // an empty file sets nothing, as for roslaunch
    }
    const YAML::Node& root = documents.front();
    if (!root.IsMap()) {
        throw std::runtime_error(path + std::string(kNoMap));
    }
    for (const auto& entry : root) {
        if (!entry.first.IsScalar()) {
            throw std::runtime_error(path + std::string(kNoMap));
        }
        parameters[entry.first.Scalar()] = typed(entry.second);  // the last one of a name wins
    }
    return parameters;
}

OfflineParameters offline_parameters(const ArgumentList& args, const PrivateParameters& parameters,
                                     std::ostream& out) {
    // The node's own checks and reports, once, over the whole file.
    const OptionSource checked(args, parameters, out);

    OfflineParameters result;
    PrivateParameters live;
    for (const auto& [name, value] : parameters) {
        const auto row =
            std::find_if(option_rows().begin(), option_rows().end(),
                         [&name = name](const OptionRow& r) { return r.name == name; });
        if (row != option_rows().end() && row->live_only) {
            live.emplace(name, value);
        } else {
            result.offline.emplace(name, value);
        }
    }

    std::ostringstream reported_already;
    OptionSource source(args, live, reported_already);
    for (const OptionRow& row : option_rows()) {
        const std::string word = "--" + std::string(row.name);
        if (!row.live_only || FindOption(args, word) || !source.found(word)) {
            continue;
        }
        std::optional<std::string> value;
        std::visit(
            [&](auto member) {
                using T = std::decay_t<decltype(Settings{}.*member)>;
                Settings scratch;
                if constexpr (std::is_same_v<T, std::string>) {
                    source.get_string(word, scratch.*member);
                    value = scratch.*member;
                } else if constexpr (std::is_same_v<T, int>) {
                    source.get_int(word, scratch.*member, reported_already);
                    value = std::to_string(scratch.*member);
                }
            },
            row.setting);
        result.live_only.emplace_back(row.name, value);
    }
    return result;
}

}  // namespace orvex
