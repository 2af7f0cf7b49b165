/*
 * Prints warnings about the outputs without changing any file: leftover temporary files in the
 * output folders, stamps beyond what ROS 2 time holds, and a part name from an earlier run just
 * past the last part written. The ROS 2 check keeps a flag, so it can be called after every write
 * but prints at most once.
 */
#include "convert/output_warnings.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "convert/converter_text.h"
#include "io/atomic_output.h"

namespace orvex {
namespace {

bool name_exists(const std::string& path) {
    struct stat status {};
    // lstat, not stat, so a dangling symbolic link at that name still counts as existing.
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

void report_leftovers(const ConverterOptions& options, std::ostream& out) {
    std::vector<std::string> folders;
    const auto add = [&folders](const std::string& path) {
        const std::string folder = io::folder_of(path);
        // Folders are compared as the strings folder_of returns, keeping each one to a single
        // search.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    };
    for (const OutputFile& output : options.outputs) {
        add(output.path);
    }
    if (!options.csv_path.empty() && !options.csv_to_stdout) {
        add(options.csv_path);
    }
    for (const std::string& folder : folders) {
        for (const io::Leftover& leftover : io::find_leftovers(folder)) {
            out << converter_text::kLeftoverStart << leftover.path
                << converter_text::kLeftoverMiddle << leftover.size << converter_text::kLeftoverEnd
                << '\n';
        }
    }
}

void Ros2TimeWarning::check(const std::vector<std::unique_ptr<BagParts>>& outputs,
                            std::ostream& out) {
    // After the first warning, the outputs are not looked at again.
    if (warned_) {
        return;
    }
    for (const auto& parts : outputs) {
        if (parts->stamp_beyond_ros2_time()) {
            out << converter_text::kBeyondRos2Time << '\n';
            warned_ = true;
            return;
        }
    }
}

void warn_stale_parts(const ConverterOptions& options,
                      const std::vector<std::unique_ptr<BagParts>>& outputs, std::ostream& out) {
    // outputs[i] is paired with options.outputs[i], so both lists must be in the same order; the
    // split test in the loop condition makes an unsplit run look at nothing.
    for (std::size_t i = 0; i < outputs.size() && options.split.splits(); ++i) {
        const OutputFile& output = options.outputs[i];
        // The count of parts written is used as the index of the part after the last one.
        const std::string next = BagParts::part_path(output.path, output.format.format,
                                                     options.split, outputs[i]->sizes().size());
        if (name_exists(next)) {
            out << converter_text::kStalePartStart << next << converter_text::kStalePartEnd << '\n';
        }
    }
}

}  // namespace orvex
