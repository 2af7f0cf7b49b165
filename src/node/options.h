#pragma once

#include <climits>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"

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

// "--ip" and "--port", read before anything is echoed.
void read_remote_host_options(const ArgumentList& args, Settings& settings, std::ostream& out);

// The remaining options in their fixed order, each echoed as it is found, ending with an empty
// line. Reads settings.customer_code, which must already hold the configured value.
void read_options(const ArgumentList& args, Settings& settings, std::ostream& out);

// "--reconnection_delay", read after the topic list; not echoed.
void read_reconnection_delay(const ArgumentList& args, Settings& settings, std::ostream& out);

}  // namespace orvex
