/*
 * Builds the texts and checks used to refuse outputs that would overwrite an input, a settings
 * file or one another. settings_files lists what the run reads as settings, and clash_text and
 * part_label phrase the messages. split_part_clash asks BagParts whether any future part name of
 * each split output equals another file's name, and it reports the first match.
 */
#include "convert/output_clashes.h"

#include "convert/converter_text.h"

namespace orvex {

std::vector<SettingsFile> settings_files(const ConverterOptions& options) {
    std::vector<SettingsFile> files;
    if (options.params_path) {
        files.push_back({*options.params_path,
                         *options.params_path + std::string(converter_text::kParamsInput)});
    }
    // The configuration file is always listed, after the optional --params file.
    const std::string config_path = config_path_of(options);
    files.push_back({config_path, config_path + std::string(converter_text::kConfigInput)});
    return files;
}

std::string clash_text(const io::Clash& clash) {
    // An input clash names the output, then the input; otherwise the two outputs are named,
    // followed by a closing text.
    if (clash.other_is_input) {
        return std::string(converter_text::kOutputIsInputStart) + clash.output +
               std::string(converter_text::kOutputIsInputMiddle) + clash.other;
    }
    return std::string(converter_text::kSameOutputsStart) + clash.output +
           std::string(converter_text::kSameOutputsMiddle) + clash.other +
           std::string(converter_text::kSameOutputsEnd);
}

std::string part_label(const std::string& base, const std::string& path, const SplitRule& split,
                       std::size_t index) {
    // Without a split, the path is its own label; with one, the index and the -o name are spelled
    // into the label.
    if (!split.splits()) {
        return path;
    }
    return path + std::string(converter_text::kPartStart) + std::to_string(index) +
           std::string(converter_text::kPartMiddle) + base + std::string(converter_text::kPartEnd);
}

std::optional<std::string> split_part_clash(const ConverterOptions& options,
                                            const std::vector<SettingsFile>& settings) {
    if (!options.split.splits()) {
        return std::nullopt;
    }
    struct Other {
        std::string name;
        std::string label;
        bool input;
    };
    // Every -o is split, so no -o name is written as it is; two outputs' parts are one file
    // only when their first parts are, which the claims find.
    std::vector<Other> others;
    // A table sent to standard output has no name to clash with, and "-" inputs are skipped for
    // the same reason.
    if (!options.csv_path.empty() && !options.csv_to_stdout) {
        others.push_back({options.csv_path, options.csv_path, false});
    }
    for (const std::string& input : options.inputs) {
        if (input != "-") {
            others.push_back({input, input, true});
        }
    }
    // Settings files are marked as inputs, so their clash is phrased as an output overwriting an
    // input.
    for (const auto& [name, label] : settings) {
        others.push_back({name, label, true});
    }
    for (const OutputFile& output : options.outputs) {
        for (const Other& other : others) {
            // part_index tells whether the other name is one of this output's part names, and at
            // which index. Only the first match is reported, taking outputs in order and, for
            // each, the table, then inputs, then settings files.
            const auto index = BagParts::part_index(output.path, output.format.format, other.name);
            if (!index) {
                continue;
            }
            const std::string part =
                BagParts::part_path(output.path, output.format.format, options.split, *index);
            return clash_text(
                {part_label(output.path, part, options.split, *index), other.label, other.input});
        }
    }
    return std::nullopt;
}

}  // namespace orvex
