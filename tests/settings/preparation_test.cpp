/*
 * Tests check_mode and print_usage on raw argument lists, then prepare_solution_mode through a
 * fixture that writes a configuration file into a temporary folder and captures the console
 * output. The fixture builds each argument list from the program path, the "zorsolution2ros" mode
 * word and the test's options, and passes the configuration path in explicitly. Tests compare the
 * printed text exactly, the Settings fields that preparation fills, and the returned topic names
 * against build_topic_names. Settings lives in the fixture, so a test that prepares several times
 * must reset it between runs.
 */
#include "settings/preparation.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "settings/usage.h"
#include "solution/topics.h"
#include "support/harness.h"

namespace {

namespace fs = std::filesystem;
using orvex::ArgumentList;
using orvex::Settings;

// Word 0 of every argument list; the mode cases show that the mode has to be word 1, right after
// it.
const std::string kProgram = "/usr/bin/orvex_ros_adapter";

// Expected after the customer_code echo when the code is 0, as
// ConfiguredNumberBecomesTheCustomerCode chooses it.
const std::string kDefaultFrameNotice =
    "[INFO] The default coordinate frame definition applies:\n"
    "NED frame applies to topics: 'pos', 'pos_stddev', 'vel' and 'vel_stddev'.\n"
    "The body frame definition is the following:\n"
    "- x-axis points forward\n"
    "- y-axis points to the right\n"
    "- z-axis points downward\n"
    "\n";

// Expected when the customer code is non-zero; it still ends with the full default frame text.
const std::string kCustomerFrameNotice =
    "[INFO] A customer specific coordinate frame definition may apply deviating from the "
    "default.\n"
    "The default coordinate frame definition is the following:\n"
    "NED frame applies to topics: 'pos', 'pos_stddev', 'vel' and 'vel_stddev'.\n"
    "The body frame definition is the following:\n"
    "- x-axis points forward\n"
    "- y-axis points to the right\n"
    "- z-axis points downward\n"
    "\n";

// The cases expect a run only when word 1 is exactly "zorsolution2ros": a different case, a
// trailing space, another mode or an option placed before the mode all refuse. A refusal must
// print exactly print_usage's text for the same arguments, and a run must print nothing.
TEST(ModeCheck, OnlyTheSolutionModeRuns) {
    struct Case {
        ArgumentList args;
        bool runs;
    };
    const std::vector<Case> cases{
        {{}, false},
        {{kProgram}, false},
        {{kProgram, "--help"}, false},
        {{kProgram, "-h"}, false},
        {{kProgram, "zorsolution2ros"}, true},
        // With more than one word, "-h" and "--help" are not looked for.
        {{kProgram, "zorsolution2ros", "--help"}, true},
        {{kProgram, "zorsolution2ros", "-h", "x"}, true},
        {{kProgram, "--help", "zorsolution2ros"}, false},
        {{kProgram, "ZORsolution2ros"}, false},
        {{kProgram, "zorsolution2ros "}, false},
        {{kProgram, "zorsensordata2ros"}, false},
        {{kProgram, "leapseconds2ros", "--port", "6001"}, false},
        {{kProgram, "debug_zorfeeder_vio"}, false},
        {{kProgram, "debug_zorgui_image"}, false},
        {{kProgram, "--port", "6001", "zorsolution2ros"}, false},
    };
    for (const Case& c : cases) {
        std::string call;
        // Brackets make empty words and trailing spaces visible in the trace, e.g.
        // "[zorsolution2ros ] ".
        for (const std::string& word : c.args) {
            call += "[" + word + "] ";
        }
        SCOPED_TRACE(call);
        std::ostringstream out;
        EXPECT_EQ(orvex::check_mode(c.args, out), c.runs);
        std::ostringstream usage;
        orvex::print_usage(c.args, usage);
        EXPECT_EQ(out.str(), c.runs ? "" : usage.str());
    }
}

class PreparationTest : public ::testing::Test {
protected:
    // The temporary stream is flushed and closed at the end of the statement, before prepare reads
    // the file; each call replaces the earlier content.
    void write_config(const std::string& content) const { std::ofstream(config_path_) << content; }

    // Runs the preparation and returns its console output.
    std::string prepare(const std::vector<std::string>& options) {
        ArgumentList args{kProgram, "zorsolution2ros"};
        args.insert(args.end(), options.begin(), options.end());
        std::ostringstream out;
        // The configuration path is passed in, so preparation reads the file in the temporary
        // folder.
        topic_names_ = orvex::prepare_solution_mode(args, settings_, out, config_path_);
        return out.str();
    }

    // Declared before config_path_ because members are initialised in declaration order and
    // config_path_ is built from folder_.
    orvex::test::TemporaryFolder folder_{"orvex_prep"};
    std::string config_path_ = folder_.file("ORVEX.conf");
    Settings settings_;
    std::vector<std::string> topic_names_;
};

// A non-zero customer code turns enable_odom and enable_pose off even though both flags are given;
// 17 topics remain, all under the prefix /f.
TEST_F(PreparationTest, CustomerCodeSwitchesOdometryAndPoseOff) {
    write_config("# fusion settings\ncustomer_code = 7\n");
    const std::string output =
        prepare({"--ip", "10.0.0.5", "--port", "7001", "--enable_odom", "--enable_pose",
                 "--reconnection_delay", "2", "--topic_prefix", "/f"});
    EXPECT_EQ(output,
              "Mode: zorsolution2ros\n"
              "\n"
              "Orvex sensor fusion remote host settings:\n"
              "   IP: 10.0.0.5\n"
              "   port: 7001\n"
              "\n"
              "Reading file '" +
                  config_path_ +
                  "'...\n"
                  "   customer_code: 7\n"
                  "\n" +
                  kCustomerFrameNotice +
                  "Options set: \n"
                  "   topic_prefix: /f\n"
                  "   specific customer_code: 7\n"
                  "   --> topics not available: /odom, /ang_rate, /pose\n"
                  "\n"
                  "Advertise ROS topics: \n"
                  "   /f/id\n   /f/week\n   /f/tow\n   /f/att_euler\n   /f/att_state\n"
                  "   /f/rtk_state\n   /f/num_sats\n   /f/imu_calibrated\n   /f/pos\n"
                  "   /f/pos_llh\n   /f/pos_xyz\n   /f/vel\n   /f/acc\n   /f/pos_stddev\n"
                  "   /f/vel_stddev\n   /f/att_euler_stddev\n   /f/accuracy\n"
                  "\n");
    EXPECT_EQ(settings_.customer_code, 7);
    EXPECT_FALSE(settings_.enable_odom);
    EXPECT_FALSE(settings_.enable_pose);
    EXPECT_EQ(settings_.remote_ip, "10.0.0.5");
    EXPECT_EQ(settings_.remote_port, 7001);
    EXPECT_EQ(settings_.reconnection_delay, 2);
    // The returned list equals build_topic_names of the settings as they stand after preparation.
    EXPECT_EQ(topic_names_, orvex::build_topic_names(settings_));
    EXPECT_EQ(topic_names_.size(), 17U);
}

// Nothing is written, so the configuration file does not exist in the fresh folder.
TEST_F(PreparationTest, MissingConfigurationKeepsTheDefaultFrame) {
    const std::string output = prepare({"--enable_odom"});
    const std::string expected_start =
        "Mode: zorsolution2ros\n"
        "\n"
        "Orvex sensor fusion remote host settings:\n"
        "   IP: 127.0.0.1\n"
        "   port: 6001\n"
        "\n"
        "Reading file '" +
        config_path_ + "'...\n" + "   \tFile cannot be opened: " + config_path_ +
        ". Apply standard parameters.\n"
        "   customer_code: 0\n"
        "\n" +
        kDefaultFrameNotice +
        "Options set: \n"
        "   enable_odom: set\n"
        "\n"
        "Advertise ROS topics: \n";
    // Only the start is compared, because the topic list follows it.
    EXPECT_EQ(output.substr(0, expected_start.size()), expected_start);
    EXPECT_EQ(settings_.customer_code, 0);
    EXPECT_TRUE(settings_.enable_odom);
}

// The value is truncated toward zero (2.9 gives 2, -0.7 gives 0), text that is not a number gives
// 0, and values outside int are clamped to INT_MAX or INT_MIN.
TEST_F(PreparationTest, ConfiguredNumberBecomesTheCustomerCode) {
    struct Case {
        std::string value;
        int expected;
    };
    const std::vector<Case> cases{
        {"2.9", 2},
        {"-2.9", -2},
        {"0.7", 0},
        {"-0.7", 0},
        {"x", 0},
        {"1e10", INT_MAX},
        {"-1e10", INT_MIN},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"1e999", INT_MAX},  // beyond a double: the largest double, still a specific code
        {"-1e999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Reset, because preparation writes into the same fixture Settings on every pass.
        settings_ = Settings();
        write_config("customer_code = " + c.value + "\n");
        const std::string output = prepare({});
        EXPECT_EQ(settings_.customer_code, c.expected);
        // The notice is chosen by the expected code, so a clamped value such as INT_MIN still
        // expects the customer notice.
        const std::string echo = "   customer_code: " + std::to_string(c.expected) + "\n\n" +
                                 (c.expected != 0 ? kCustomerFrameNotice : kDefaultFrameNotice);
        EXPECT_NE(output.find(echo), std::string::npos) << output;
    }
}

// Bad option values are reported and the defaults kept: the port message comes before the "Mode:"
// line, the delay message after the topic list.
TEST_F(PreparationTest, PortIsReadFirstAndDelayAfterTheTopicList) {
    write_config("customer_code = 0\n");
    const std::string output = prepare({"--reconnection_delay", "-4", "--port", "99999"});
    // rfind with position 0 only matches at the very start, so this checks a prefix.
    EXPECT_EQ(output.rfind("Bad value for --port: 99999 (allowed: 1 to 65535), keeping 6001\n"
                           "Mode: zorsolution2ros\n",
                           0),
              0U)
        << output;
    // Without --topic_prefix the names start with /orvex/solution, and accuracy is the last topic
    // printed.
    const std::string end =
        "   /orvex/solution/accuracy\n"
        "\n"
        "Bad value for --reconnection_delay: -4 (allowed: 0 or more), keeping 5\n";
    // Guards the substr below, which would throw std::out_of_range on shorter output.
    ASSERT_GE(output.size(), end.size());
    EXPECT_EQ(output.substr(output.size() - end.size()), end);
    EXPECT_EQ(settings_.remote_port, 6001);
    EXPECT_EQ(settings_.reconnection_delay, 5);
}

}  // namespace
