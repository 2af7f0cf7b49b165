#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "convert/bag_parts.h"
#include "convert/converter_arguments.h"

namespace orvex {

// Prints a [WARN] line for each temporary file that a killed run left in the outputs' folders
// (each folder looked at once); removes nothing.
void report_leftovers(const ConverterOptions& options, std::ostream& out);

// Once per run, a [WARN] line when a stamp that ROS 2's time cannot hold went into an MCAP file
// of the ros2 profile.
class Ros2TimeWarning {
public:
    // Looks at the outputs written so far; prints the line the first time one has such a stamp.
    void check(const std::vector<std::unique_ptr<BagParts>>& outputs, std::ostream& out);

private:
    bool warned_ = false;
};

// After a split run: a [WARN] line for each output whose next part's name exists, left by an
// earlier run that split into more parts.
void warn_stale_parts(const ConverterOptions& options,
                      const std::vector<std::unique_ptr<BagParts>>& outputs, std::ostream& out);

}  // namespace orvex
