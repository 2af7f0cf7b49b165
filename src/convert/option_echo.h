#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// The echo line of a node option that changes nothing offline, indented as the node's echo:
// "   port: 6001 (no effect offline)", or "   publish_diagnostics (no effect offline)".
std::string no_effect_offline_line(std::string_view name, const std::optional<std::string>& value);

}  // namespace orvex
