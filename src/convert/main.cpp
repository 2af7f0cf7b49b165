// orvex_raw2bag: raw recordings of the fusion host's stream to a ROS bag and a table.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#include "convert/converter_arguments.h"
#include "convert/converter_settings.h"
#include "convert/converter_text.h"
#include "convert/converter_usage.h"
#include "convert/raw2bag.h"
#include "settings/console_text.h"
#include "solution/ros2_qos.h"

namespace {

// Under --quiet only the node's lines that refuse a value or warn about one stay; the
// configuration file's notes (customer_code not found) go with the rest of the echo.
void print_quietly(const std::string& echo, std::ostream& out) {
    namespace text = orvex::text;
    std::istringstream lines(echo);
    std::string line;
    while (std::getline(lines, line)) {
        for (const std::string_view start :
             {text::kBadInput, text::kIntegerOverflow, text::kBadValueStart,
              text::kUnknownParameterStart, orvex::kUnknownQosParameterStart,
              orvex::converter_text::kRos2ParameterIgnoredStart}) {
            if (line.rfind(start, 0) == 0) {
                out << line << '\n';
                break;
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const orvex::ArgumentList args(argv, argv + argc);
    // A closed standard output is reported as a failed write, not a silent end; during the
    // conversion SIGPIPE stops it as Ctrl-C does.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        const orvex::ConverterOptions options = orvex::parse_converter_options(args);
        if (options.help) {
            std::cout << orvex::converter_usage() << std::flush;
            return std::cout ? 0 : 1;
        }
        // With the table on standard output, the console's lines go to standard error.
        std::ostream& console = options.csv_to_stdout ? std::cerr : std::cout;
        std::ostringstream echo;
        const orvex::Settings settings =
            orvex::converter_settings(options.program_args, options, echo);
        if (options.quiet) {
            print_quietly(echo.str(), console);
        } else {
            console << echo.str();
        }
        errno = 0;
        console.flush();
        if (!console) {
            std::cerr << "[ERROR] standard output: "
                      << std::generic_category().message(errno != 0 ? errno : EIO) << std::endl;
            return 1;
        }
        std::ostream* progress =
            (!options.quiet && isatty(STDERR_FILENO) == 1) ? &std::cerr : nullptr;
        return orvex::run_conversion(options, settings, console, std::cerr, progress);
    } catch (const std::exception& e) {
        std::cerr << "[ERROR] " << e.what() << "\n"
                  << "Try 'orvex_raw2bag --help'.\n";
        return 1;
    }
}
