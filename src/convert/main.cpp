// orvex_raw2bag: raw recordings of the fusion host's stream to a ROS bag and a table.
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>

#include "convert/raw2bag.h"

namespace {

// Under --quiet only the lines that refuse a value or warn stay: the echo lines are indented,
// headed or empty.
void print_quietly(const std::string& echo, std::ostream& out) {
    std::istringstream lines(echo);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != ' ' && line[0] != '\t' &&
            line.rfind("Options set", 0) != 0 && line.rfind("Reading file", 0) != 0 &&
            line.rfind("Advertise", 0) != 0) {
            out << line << '\n';
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const orvex::ArgumentList args(argv, argv + argc);
    try {
        const orvex::ConverterOptions options = orvex::parse_converter_options(args);
        if (options.help) {
            std::cout << orvex::converter_usage();
            return 0;
        }
        std::ostringstream echo;
        const orvex::Settings settings = orvex::converter_settings(args, options, echo);
        if (options.quiet) {
            print_quietly(echo.str(), std::cout);
        } else {
            std::cout << echo.str();
        }
        std::cout.flush();
        std::ostream* progress =
            (!options.quiet && isatty(STDERR_FILENO) == 1) ? &std::cerr : nullptr;
        return orvex::run_conversion(options, settings, std::cout, std::cerr, progress);
    } catch (const std::exception& e) {
        std::cerr << "[ERROR] " << e.what() << "\n"
                  << "Try 'orvex_raw2bag --help'.\n";
        return 1;
    }
}
