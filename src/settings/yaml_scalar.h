#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings/options.h"

namespace orvex {

// The longest scalar a settings file may give: a setting's value is a name, a number or a path
// (PATH_MAX is 4096 with its terminating zero).
inline constexpr std::size_t kMaxScalarLength = 4096;

// A scalar read as a parameter's value, or why it cannot be one.
struct ScalarReading {
    std::optional<ParameterValue> value;  // nothing: refused, for the reason in `error`
    std::string error;                    // e.g. "5000 characters long, more than the 4096 ..."
};

// Types one YAML scalar as rosparam types it when roslaunch loads a file (YAML 1.1: true, yes
// and on a bool, 6001 or 0x1771 an int, 1.5 or .inf a real number, a date a value of another
// type, deg(90) an angle in radians, anything quoted a string). `tag` is the scalar's tag as
// the YAML reader gives it: "?" for a plain scalar, "!" for a quoted one. A value that XML-RPC
// cannot carry is an OtherParameterValue naming it, for the option reader to refuse; a scalar
// longer than kMaxScalarLength is refused outright. Work and stack use stay linear in the
// length: every form is recognised by a scanner, without a backtracking regular expression.
ScalarReading read_yaml_scalar(std::string_view text, std::string_view tag = "?");

// YAML 1.1's implicit forms, each for the whole text, as the YAML reader rosparam uses resolves
// plain scalars.
std::optional<bool> yaml_bool(std::string_view text);  // yes/no, true/false, on/off
bool is_yaml_int(std::string_view text);               // 12, -0x1F, 017, 0b101, 1_000, 190:20:30
bool is_yaml_float(std::string_view text);             // 1.5, .5, -1.5e+3, 1:30.5, .inf, .NaN
bool is_yaml_timestamp(std::string_view text);         // 2024-01-02, 2024-1-2T10:20:30.5Z
bool is_rosparam_angle(std::string_view text);         // deg(...) or rad(...)

}  // namespace orvex
