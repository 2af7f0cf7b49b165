#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace orvex {

// Where the node looks for its configuration, relative to the working directory.
inline constexpr char config_file_path[] = "configs/ORVEX.conf";

// Looks up every key in the "key = value # remark" file at `path`. On entry `values` holds each
// key's default (index-aligned with `keys`), on return each key's result; the last line that
// supplies a key wins, a value without a number gives 0. Prints a warning for every key not
// found. Returns false, printing nothing and leaving `values` unchanged, when the file cannot be
// opened or read (missing, a directory). Throws std::runtime_error naming the file when it is
// neither a regular file nor a pipe, or larger than kMaxSettingsFileBytes (settings_file.h).
// Throws std::invalid_argument when `keys` and `values` differ in length.
bool ReadOrvexConfigFile(const std::string& path, const std::vector<std::string>& keys,
                         std::vector<double>& values, std::ostream& out);

}  // namespace orvex
