/*
 * Turns the words of --format, --profile and --compression into a RecordingFormat's values by
 * looking each one up in a fixed table of accepted words. The format is settled first, from its
 * word or else the path's extension, because which compression table applies depends on it. A word
 * that no table holds throws std::invalid_argument whose message is the table's refusal text
 * followed by the word.
 */
#include "convert/format_choice.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

#include "convert/converter_text.h"

namespace orvex {
namespace {

// A word of an option and the value it names.
template <typename Value>
struct Choice {
    std::string_view word;
    Value value;
};

// Each table is searched front to back with an exact, case-sensitive comparison, so "MCAP" or "
// zstd" names nothing and is refused.
constexpr std::array<Choice<OutputFormat>, 2> kFormats{
    {{"bag", OutputFormat::kBag}, {"mcap", OutputFormat::kMcap}}};
constexpr std::array<Choice<McapProfile>, 2> kProfiles{
    {{"ros2", McapProfile::kRos2}, {"ros1", McapProfile::kRos1}}};
// The MCAP and bag tables both accept "none" and "lz4" but map them to different enum types, and
// only one of the two compression fields is set per call.
constexpr std::array<Choice<mcap::Compression>, 3> kMcapCompressions{
    {{"none", mcap::Compression::kNone},
     {"zstd", mcap::Compression::kZstd},
     {"lz4", mcap::Compression::kLz4}}};
constexpr std::array<Choice<BagCompression>, 3> kBagCompressions{{{"none", BagCompression::kNone},
                                                                  {"bz2", BagCompression::kBz2},
                                                                  {"lz4", BagCompression::kLz4}}};

// The value that `word` names among `choices`; throws std::invalid_argument with
// `refusal` + word for a word that names none.
template <typename Value, std::size_t N>
Value chosen(const std::string& word, const std::array<Choice<Value>, N>& choices,
             std::string_view refusal) {
    for (const Choice<Value>& choice : choices) {
        if (word == choice.word) {
            return choice.value;
        }
    }
    // The word is appended as given, so an empty word yields the bare refusal text.
    throw std::invalid_argument(std::string(refusal) + word);
}

// The length test comes first so the subtraction cannot wrap; "out.mcap" (8) against ".mcap" (5)
// compares from offset 3.
bool ends_with(const std::string& text, std::string_view end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// That no output at all is MCAP while a profile is given is checked by the caller.
void resolve_format(RecordingFormat& format, const std::string& path,
                    const std::optional<std::string>& format_word,
                    const std::optional<std::string>& profile_word,
                    const std::optional<std::string>& compression_word) {
    if (format_word) {
        format.format = chosen(*format_word, kFormats, converter_text::kBadFormat);
    } else {
        // Only the exact lower-case ".mcap" ending selects MCAP: "run.MCAP", "run.mcap.tmp" and
        // "-" all become a bag.
        format.format = ends_with(path, ".mcap") ? OutputFormat::kMcap : OutputFormat::kBag;
    }
    if (profile_word) {
        format.mcap_profile = chosen(*profile_word, kProfiles, converter_text::kBadProfile);
    }
    // Without a compression word, both compression fields keep whatever the caller had set in
    // them.
    if (!compression_word) {
        return;
    }
    // The compression word is read against the table of the format just chosen, so "bz2" is
    // accepted for a bag but refused for MCAP, and "zstd" the other way round.
    if (format.format == OutputFormat::kMcap) {
        format.mcap_compression =
            chosen(*compression_word, kMcapCompressions, converter_text::kBadMcapCompression);
    } else {
        format.bag_compression =
            chosen(*compression_word, kBagCompressions, converter_text::kBadCompression);
    }
}

}  // namespace orvex
