#pragma once

#include <climits>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/settings.h"

namespace orvex {

// The whole argument vector as the process received it: the program path, then every word.
using ArgumentList = std::vector<std::string>;

// Values an integer option accepts; anything else is refused with one line.
struct IntRange {
    int min = INT_MIN;
    int max = INT_MAX;
};

inline constexpr IntRange kAnyInt{};
inline constexpr IntRange kPortRange{1, 65535};
inline constexpr IntRange kNonNegative{0, INT_MAX};
// Solution rates the diagnostics can judge, in Hz.
inline constexpr IntRange kSolutionRateRange{1, 1000};

// Position of the first element equal to `word` (exact, case-sensitive, program path and mode
// word included), or nothing when no element matches.
std::optional<std::size_t> FindOption(const ArgumentList& args, std::string_view word);

// Replaces `target` with the element after `word` when that element exists and does not begin
// with "--"; otherwise leaves it unchanged.
void GetOptionString(const ArgumentList& args, std::string_view word, std::string& target);

// Like GetOptionString, converting the element as std::stoi does. A word without digits, a
// number beyond int, or a number outside `allowed` prints one line to `out` and leaves
// `target` unchanged.
void GetOptionInt(const ArgumentList& args, std::string_view word, int& target, std::ostream& out,
                  IntRange allowed = kAnyInt);

// One row per option: its name without the dashes, which is also the name of its private
// parameter, the setting it writes, and whether it only concerns the live connection (the
// offline converter accepts it, so that a node's command line converts as it is, and notes that
// it has no effect there). Every option has a row.
struct OptionRow {
    std::string_view name;
    std::variant<bool Settings::*, int Settings::*, std::string Settings::*> setting;
    bool live_only = false;
};
const std::vector<OptionRow>& option_rows();

// A private parameter as the ROS master holds it. A list, a dictionary or another XML-RPC type
// is kept only as the words that name it in messages.
struct OtherParameterValue {
    std::string description;  // e.g. "a dictionary"
    bool operator==(const OtherParameterValue& other) const {
        return description == other.description;
    }
};
using ParameterValue = std::variant<bool, int, double, std::string, OtherParameterValue>;
// Private parameters by name, without the leading "~".
using PrivateParameters = std::map<std::string, ParameterValue>;

// The sub-namespace the node writes the settings in force to; never read as an option.
inline constexpr std::string_view kEffectiveNamespace = "effective";

// Where option values come from: the command line and, for a node started by roslaunch, its
// private parameters. The command line wins; a parameter is typed like its option (a flag takes
// a bool, a number an int, a text a string) and is checked like the option's word. Remembers
// which settings a parameter set, for the echo.
class OptionSource {
public:
    // The command line alone.
    explicit OptionSource(const ArgumentList& args) : args_(args) {}
    // The command line, then `parameters`. Reports on `out`, once each, an unknown name and a
    // value of the wrong type, and drops them; the report names the value kept, that of
    // `in_force` (the settings the options are then read into). A value equal to the option's
    // default counts as not given, so that a file of defaults changes nothing; the parameter of
    // an option given on the command line is not looked at. `parameter_mark` replaces
    // " (parameter)" in the echo (ROS 2 parameters name themselves).
    OptionSource(const ArgumentList& args, const PrivateParameters& parameters, std::ostream& out,
                 const Settings& in_force = Settings{}, std::string_view parameter_mark = {});

    const ArgumentList& args() const { return args_; }
    // Whether the option is on the command line, or a parameter gives it (a flag: true).
    bool found(std::string_view word);
    // GetOptionString, else the parameter's value.
    void get_string(std::string_view word, std::string& target);
    // GetOptionInt, else the parameter's value, refused like the option's word but naming the
    // parameter ("~port").
    void get_int(std::string_view word, int& target, std::ostream& out, IntRange allowed = kAnyInt);
    // " (parameter)" when a parameter set the option's setting, otherwise empty.
    std::string_view mark(std::string_view word) const;

private:
    const ParameterValue* parameter(std::string_view word) const;

    const ArgumentList& args_;
    std::map<std::string, ParameterValue, std::less<>> parameters_;
    std::set<std::string, std::less<>> set_by_parameter_;
    std::string_view parameter_mark_;
};

// "--ip" and "--port", read before anything is echoed.
void read_remote_host_options(OptionSource& source, Settings& settings, std::ostream& out);

// The words on the command line that begin with "--" and name no option, each once, in the
// order given. A word after such a word (the 5 of "--prot 5") is not one of them, nor is a ROS
// remapping argument ("name:=value").
std::vector<std::string> unknown_options(const ArgumentList& args);

// The remaining options in their fixed order, each echoed as it is found, ending with an empty
// line. Under "Options set: ", each unknown option is first named in a warning. Reads
// settings.customer_code, which must already hold the configured value. Throws
// std::invalid_argument when the topic prefix cannot lead ROS topic names (topic_prefix_error).
void read_options(OptionSource& source, Settings& settings, std::ostream& out);

// "--reconnection_delay", read after the topic list; not echoed.
void read_reconnection_delay(OptionSource& source, Settings& settings, std::ostream& out);

}  // namespace orvex
