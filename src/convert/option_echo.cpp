/*
 * Builds one echo line: the indent, the name, ": value" only when a value is given, the no-effect
 * suffix and a newline.
 */
#include "convert/option_echo.h"

#include "settings/console_text.h"

namespace orvex {

std::string no_effect_offline_line(std::string_view name, const std::optional<std::string>& value) {
    constexpr std::string_view kNoEffectOffline = " (no effect offline)";
    std::string line(text::kEchoIndent);
    line += name;
    if (value) {
        line += ": " + *value;
    }
    line += kNoEffectOffline;
    line += '\n';
    return line;
}

}  // namespace orvex
