#pragma once

#include <string>

namespace orvex {

// The text of orvex_raw2bag --help.
std::string converter_usage();

}  // namespace orvex
