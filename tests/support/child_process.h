#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orvex::test {

// What a program wrote and how it ended.
struct ProgramRun {
    std::string out;       // standard output
    std::string err;       // standard error
    bool exited = false;   // ended by itself within the deadline (not killed here)
    int exit_status = -1;  // valid when exited
};

// Runs the program at `path` with the argument vector `argv` (argv[0] exactly as given) in the
// current working directory and collects both output streams until it ends. With `stop_after`,
// the program is killed once that many bytes of standard output have arrived; after
// `deadline` it is killed in any case.
ProgramRun run_program(const std::string& path, const std::vector<std::string>& argv,
                       std::optional<std::size_t> stop_after = std::nullopt,
                       std::chrono::seconds deadline = std::chrono::seconds(60));

}  // namespace orvex::test
