/*
 * Writes the hex payloads one per line to a temporary file, runs the Node.js decoder script on
 * that file, and parses its standard output into one map per message. Lines of the form
 * "path=value" fill the current message, and a line "--" closes it.
 */
#include "ros2/decoded_messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/child_process.h"
#include "support/harness.h"

namespace orvex::test {

std::vector<DecodedMessage> decode_messages(const std::string& encoding, const std::string& type,
                                            const std::vector<std::string>& hex_payloads) {
    const TemporaryFolder folder("orvex-decode");
    const std::string payload_file = folder.file("payloads.hex");
    {
        std::ofstream out(payload_file);
        for (const auto& payload : hex_payloads) {
            out << payload << '\n';
        }
    }
    const ProgramRun run = run_program(ORVEX_NODE_JS, {"node", ORVEX_DECODE_MESSAGES_PATH,
                                                       ORVEX_JS_DIR, encoding, type, payload_file});
    EXPECT_TRUE(run.exited && run.exit_status == 0) << type << ": " << run.err;
    std::vector<DecodedMessage> messages;
    std::istringstream lines(run.out);
    DecodedMessage current;
    for (std::string line; std::getline(lines, line);) {
        // A message with no "--" after it is never pushed, and lines without '=' are ignored.
        if (line == "--") {
            messages.push_back(current);
            current.clear();
            continue;
        }
        // The split is at the first '=', so a value may itself contain '='.
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            current[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    EXPECT_EQ(messages.size(), hex_payloads.size()) << type << ": " << run.err;
    return messages;
}

}  // namespace orvex::test
