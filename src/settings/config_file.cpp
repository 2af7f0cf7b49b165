#include "settings/config_file.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "settings/console_text.h"
#include "settings/settings_file.h"

namespace orvex {

namespace {

constexpr std::string_view kConfigurationFile = "configuration file";
constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

std::string_view trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

// A line supplies `key` when the key occurs in it with a "=" somewhere after the key's first
// character; the value runs from there to an inline "#" comment or the end of the line.
std::optional<double> value_for_key(std::string_view line, std::string_view key) {
    const std::size_t key_position = line.find(key);
    if (key_position == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t equals_position = line.find('=', key_position + 1);
    if (equals_position == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value_text = line.substr(equals_position + 1);
    value_text = value_text.substr(0, value_text.find('#'));

    std::istringstream value_stream{std::string(trim(value_text))};
    double value = 0.0;
    value_stream >> value;
    // A number beyond the range of a double fails too, but leaves the largest double of its
    // sign in place: that value stands. Anything else that fails is no number.
    const bool out_of_range = std::fabs(value) == std::numeric_limits<double>::max();
    if (value_stream.fail() && !out_of_range) {
        value = 0.0;
    }
    return value;
}

}  // namespace

bool ReadOrvexConfigFile(const std::string& path, const std::vector<std::string>& keys,
                         std::vector<double>& values, std::ostream& out) {
    if (keys.size() != values.size()) {
        throw std::invalid_argument("ReadOrvexConfigFile: one value per key expected");
    }
    std::vector<double> results = values;  // `values` stays untouched when reading fails
    std::vector<bool> found(keys.size(), false);

    std::string text;
    try {
        text = read_settings_file(path, kConfigurationFile);
    } catch (const SettingsFileUnreadable&) {
        return false;  // missing, a directory, not readable
    }

    std::istringstream lines(text);
    std::string raw_line;
    while (std::getline(lines, raw_line)) {
        const std::string_view line = trim(raw_line);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        for (std::size_t index = 0; index < keys.size(); ++index) {
            if (const auto value = value_for_key(line, keys[index])) {
                results[index] = *value;
                found[index] = true;
            }
        }
    }
    for (std::size_t index = 0; index < keys.size(); ++index) {
        if (!found[index]) {
            out << text::kParameterNotFoundStart << keys[index] << text::kParameterNotFoundEnd
                << results[index] << '\n';
        }
    }
    values = results;
    return true;
}

}  // namespace orvex
