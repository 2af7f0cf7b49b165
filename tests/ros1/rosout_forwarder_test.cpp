// The node's console: every byte passes unchanged, and only tagged lines are taken for /rosout.
#include "ros1/rosout_forwarder.h"

#include <gtest/gtest.h>
#include <rosgraph_msgs/Log.h>

#include <iomanip>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(RosoutLine, OnlyTaggedLinesAtTheirLevel) {
    struct Case {
        std::string line;
        std::optional<orvex::RosoutLine> expected;
    };
    const std::vector<Case> cases{
        {"[WARN] Unknown option --prot: ignored",
         orvex::RosoutLine{rosgraph_msgs::Log::WARN, "Unknown option --prot: ignored"}},
        {"[ERROR] Invalid topic", orvex::RosoutLine{rosgraph_msgs::Log::ERROR, "Invalid topic"}},
        {"[ERROR] ", orvex::RosoutLine{rosgraph_msgs::Log::ERROR, ""}},
        {"[INFO] The default coordinate frame definition applies:", std::nullopt},
        {"Bad input: std::invalid_argument thrown", std::nullopt},
        {"   [WARN] indented", std::nullopt},
        {"[WARN]no blank", std::nullopt},
        {"[WARNING] x", std::nullopt},
        {"[warn] x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<orvex::RosoutLine> taken = orvex::rosout_line(c.line);
        ASSERT_EQ(taken.has_value(), c.expected.has_value());
        if (taken) {
            EXPECT_EQ(taken->level, c.expected->level);
            EXPECT_EQ(taken->text, c.expected->text);
        }
    }
}

// Single characters, blocks, formatted numbers, zero bytes, a line longer than what goes to
// /rosout, and a last line without its end, all through one stream.
TEST(RosoutForwarder, ConsoleTextPassesUnchanged) {
    const std::string long_line = "[WARN] " + std::string(10000, 'y');
    std::ostringstream target;
    {
        orvex::RosoutForwarder forwarder(target);
        std::ostream& console = forwarder.console();
        console << "[WARN] a" << 5 << '\n' << std::setw(4) << 7 << 'x' << std::endl;
        console.write("\0zero\n", 6);
        console << long_line << '\n' << "no line end";
    }
    EXPECT_EQ(target.str(), std::string("[WARN] a5\n   7x\n") + std::string("\0zero\n", 6) +
                                long_line + "\nno line end");
}

}  // namespace
