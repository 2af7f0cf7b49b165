#pragma once

#include <optional>
#include <string>

#include "convert/recording.h"

namespace orvex {

// Sets an output's format from --format (`format_word`) or else the extension of `path`
// (".mcap": MCAP, anything else: bag), then what depends on it: `compression_word` names the
// compression of that format, `profile_word` the MCAP profile (kept for a bag, which ignores
// it). Throws std::invalid_argument with a one-line reason for a word the format does not take.
void resolve_format(RecordingFormat& format, const std::string& path,
                    const std::optional<std::string>& format_word,
                    const std::optional<std::string>& profile_word,
                    const std::optional<std::string>& compression_word);

}  // namespace orvex
