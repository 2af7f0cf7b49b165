#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "convert/bag_parts.h"
#include "convert/converter_arguments.h"
#include "io/same_file.h"

namespace orvex {

// A settings file the run reads, which no output may be: its name, and how messages name it
// ("car.yaml (--params)").
struct SettingsFile {
    std::string name;
    std::string label;
};

// The --params file, if any, and the configuration file.
std::vector<SettingsFile> settings_files(const ConverterOptions& options);

// The [ERROR] text of a clash between outputs, or between an output and an input.
std::string clash_text(const io::Clash& clash);

// How messages name an output: its name, and for a part of a split output which part of
// which it is ("s_3.bag (part 3 of s.bag)"); `base` is the -o name, `path` the part's.
std::string part_label(const std::string& base, const std::string& path, const SplitRule& split,
                       std::size_t index);

// A name that a part of a split output would take, once the split reaches it, and that is
// another output, an input or a settings file: the [ERROR] text naming both, before anything
// is written. The parts' names follow from the output's name, however many there will be.
std::optional<std::string> split_part_clash(const ConverterOptions& options,
                                            const std::vector<SettingsFile>& settings);

}  // namespace orvex
