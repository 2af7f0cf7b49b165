// A small program around the atomic outputs, for the tests that watch them from outside: under
// strace (the disk flushes and renames, in their order) and under signals (the cleanup).
//
//   io_probe commit FOLDER          writes FOLDER/a and FOLDER/b, commits both together
//   io_probe until-stopped FOLDER   writes to FOLDER/a, then waits for SIGINT, SIGTERM, SIGHUP or
//                                   SIGPIPE; exit 1
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "io/atomic_output.h"
#include "io/stop_signals.h"

int main(int argc, char** argv) {
    using orvex::io::AtomicOutput;
    if (argc != 3) {
        std::cerr << "usage: io_probe commit|until-stopped FOLDER\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::string folder = argv[2];
    const std::string block(4096, 'x');
    try {
        if (mode == "commit") {
            AtomicOutput a(folder + "/a", false);
            AtomicOutput b(folder + "/b", false);
            a.write(block.data(), block.size());
            b.write(block.data(), block.size());
            orvex::io::commit_together({&a, &b});
            return 0;
        }
        if (mode == "until-stopped") {
            const orvex::io::StopSignals signals(true);
            AtomicOutput a(folder + "/a", false);
            a.write(block.data(), block.size());
            while (!orvex::io::StopSignals::requested()) {
                const timespec slice{0, 10'000'000};
                nanosleep(&slice, nullptr);
            }
            std::cout << "stopped" << std::endl;
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "io_probe: " << e.what() << '\n';
        return 1;
    }
    return 2;
}
