// orvex_raw2bag: raw recordings of the fusion host's stream to a ROS bag and a table.
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "convert/raw2bag.h"
#include "settings/console_text.h"

namespace {

// Under --quiet only the node's lines that refuse a value or warn stay.
void print_quietly(const std::string& echo, std::ostream& out) {
    namespace text = orvex::text;
    std::istringstream lines(echo);
    std::string line;
    while (std::getline(lines, line)) {
        for (const std::string_view start :
             {text::kBadInput, text::kIntegerOverflow, text::kBadValueStart,
              text::kParameterNotFoundStart, text::kUnknownParameterStart}) {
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
