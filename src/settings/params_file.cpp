/*
 * Reads a roslaunch parameter file into typed private parameters, and splits parameters for a
 * program that runs offline. read_params_file gets the text through read_settings_file and parses
 * every YAML document in it. It requires at most one document, and that document must be a map of
 * names. Each value is typed by typed: dictionaries, lists and null-like nodes become
 * OtherParameterValue descriptions, and scalars go through read_yaml_scalar. offline_parameters
 * first builds an OptionSource over all parameters, so the node's reports reach `out` once. It
 * then sets the live-only options apart and reads their values through a second OptionSource,
 * whose reports are discarded.
 */
#include "settings/params_file.h"

#include <yaml-cpp/depthguard.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "settings/settings_file.h"
#include "settings/yaml_scalar.h"

namespace orvex {

namespace {

// Composed as "cannot read the parameter file car.yaml: No such file or directory".
constexpr std::string_view kParameterFile = "parameter file";
constexpr std::string_view kNoYaml = " is no valid YAML: ";
constexpr std::string_view kSeveralDocuments =
    " holds more than one YAML document; roslaunch loads one";
constexpr std::string_view kNoMap = " holds no map of parameter names (name: value per line)";
// The YAML reader stops at a nesting depth far beyond any parameter file.
constexpr std::string_view kTooDeep = "lists or maps nested too deep";

// What the node calls the values that XML-RPC has no plain type for, or that roslaunch could
// not hand to the master at all.
const OtherParameterValue kDictionary{"a dictionary"};
const OtherParameterValue kList{"a list"};
const OtherParameterValue kNoValue{"no value"};

// A name as messages show it: a long one cut short.
std::string shown_name(const std::string& name) {
    // A name over 64 characters shows as its first 64 followed by "...", so a 70-character name is
    // shown as 64 characters plus the ellipsis.
    constexpr std::size_t kShown = 64;
    return name.size() <= kShown ? name : name.substr(0, kShown) + "...";
}

// "car.yaml line 3: " for messages about one entry.
std::string where(const std::string& path, const YAML::Mark& mark) {
    return path + " line " + std::to_string(mark.line + 1) + ": ";
}

// Types one value. Containers and nodes without a scalar become descriptions that the option
// reader can refuse by name. A scalar that read_yaml_scalar cannot read throws, naming the file,
// the line and the shortened parameter name.
ParameterValue typed(const std::string& path, const std::string& name, const YAML::Node& node) {
    if (node.IsMap()) {
        return kDictionary;
    }
    if (node.IsSequence()) {
        return kList;
    }
    if (!node.IsScalar()) {
        return kNoValue;  // "name:" alone, or ~ or null
    }
    ScalarReading reading = read_yaml_scalar(node.Scalar(), node.Tag());
    if (!reading.value) {
        throw std::runtime_error(where(path, node.Mark()) + "the value of " + shown_name(name) +
                                 " is " + reading.error);
    }
    return std::move(*reading.value);
}

}  // namespace

PrivateParameters read_params_file(const std::string& path) {
    const std::string text = read_settings_file(path, kParameterFile);
    std::vector<YAML::Node> documents;
    try {
        // LoadAll is used rather than reading only the first document, so that a file with several
        // documents can be refused below.
        documents = YAML::LoadAll(text);
    } catch (const YAML::DeepRecursion& e) {
        throw std::runtime_error(path + std::string(kNoYaml) + "line " +
                                 std::to_string(e.mark.line + 1) + ", column " +
                                 std::to_string(e.mark.column + 1) + ": " + std::string(kTooDeep));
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
    // Keys must be scalars. A key that is itself a list or a map makes the whole file count as
    // holding no map of names.
    for (const auto& entry : root) {
        if (!entry.first.IsScalar()) {
            throw std::runtime_error(path + std::string(kNoMap));
        }
        const std::string& name = entry.first.Scalar();
        // Checked before the value is typed, so an overlong name is reported with its length and a
        // shortened form rather than in full.
        if (name.size() > kMaxScalarLength) {
            throw std::runtime_error(where(path, entry.first.Mark()) + "a name " +
                                     std::to_string(name.size()) + " characters long (" +
                                     shown_name(name) + "), more than the " +
                                     std::to_string(kMaxScalarLength) + " a name may have");
        }
        parameters[name] = typed(path, name, entry.second);  // the last one of a name wins
    }
    return parameters;
}

OfflineParameters offline_parameters(const ArgumentList& args, const PrivateParameters& parameters,
                                     std::ostream& out, const Settings& in_force) {
    // The node's own checks and reports, once, over the whole file.
    const OptionSource checked(args, parameters, out, in_force);

    OfflineParameters result;
    PrivateParameters live;
    // Only names whose row is marked live_only move out. A name with no row in the option table
    // stays among the offline parameters.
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

    // The second OptionSource reports into this stream, which is never printed, because `checked`
    // has already reported every problem on `out`.
    std::ostringstream reported_already;
    OptionSource source(args, live, reported_already);
    for (const OptionRow& row : option_rows()) {
        const std::string word = "--" + std::string(row.name);
        // Skips rows that are not live-only, rows whose option the command line gives (the command
        // line wins), and rows that no parameter gives.
        if (!row.live_only || FindOption(args, word) || !source.found(word)) {
            continue;
        }
        // Stays empty for a flag. The visitor assigns a value only for string and int members, so
        // a bool member records none.
        std::optional<std::string> value;
        std::visit(
            [&](auto member) {
                using T = std::decay_t<decltype(Settings{}.*member)>;
                // A fresh Settings means that a refused parameter leaves the option's default in
                // scratch, and that default is the value recorded.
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
