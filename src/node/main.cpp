/*
 * Prints the banner and installs the stop handler before anything can block, checks the requested
 * mode, then prepares the settings and topic names and hands them to the connection loop, whose
 * result becomes the exit code. A false answer from check_mode ends the run with 0 before any
 * settings are made.
 */
#include <iostream>
#include <string>
#include <vector>

#include "node/connection_loop.h"
#include "node/options.h"
#include "node/preparation.h"
#include "common/settings.h"
#include "node/stop_signal.h"

int main(int argc, char** argv) {
    try {
        orvex::print_banner(std::cout);
        orvex::install_stop_handler();
        const orvex::ArgumentList args(argv, argv + argc);
        if (!orvex::check_mode(args, std::cout)) {
            return 0;
        }
        orvex::Settings settings;
        const std::vector<std::string> topic_names =
            orvex::prepare_solution_mode(args, settings, std::cout);
        return orvex::run_connection_loop(argc, argv, settings, topic_names, std::cout);
    } catch (const std::exception& e) {
        // Launch files and service managers must see the failure.
        std::cout << "[ERROR] " << e.what() << std::endl;
        return 1;
    }
}
