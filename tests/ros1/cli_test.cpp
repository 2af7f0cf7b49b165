// The program's console output, checked character for character by running the built program.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace {

using orvex::test::ProgramRun;
using orvex::test::run_program;

// The path of the built adapter comes from the ORVEX_ADAPTER_PATH macro. This executable is always
// the one run, whatever argv[0] a case passes.
const std::string kAdapter = ORVEX_ADAPTER_PATH;

// The boxed title printed before anything else: a blank line, the rule, the title line, the rule
// again and a blank line.
std::string banner() {
    // 59 asterisks, the same width as the title line ("* " + 55 characters + "*"), so the box
    // closes.
    const std::string rule(59, '*');
    return "\n" + rule + "\n* Orvex ROS-Ethernet Adapter (TCP-Client: v0.9.22[1])     *\n" + rule +
           "\n\n";
}

// The full help text as the program writes it, compared character for character, so every space
// and tab here is part of the expected output. Adjacent string literals join at compile time. The
// std::string wrappers let the user-guide macro and program_name be appended at run time.
std::string usage(const std::string& program_name) {
    // The tab runs on the Options lines, e.g. four tabs after "-h --help", are the program's exact
    // output and not alignment in this source. program_name appears only on the Usage line.
    return std::string(
               "Mode: zorsolution2ros\n"
               "\n"
               "  Publishes Orvex sensor fusion solution in ROS. Assumes Orvex sensor fusion is "
               "running\n"
               "  (eg. on either the Orvex LX-900 or VTU (remote host)) and TCP/IP data streams "
               "are available,\n"
               "  eg. via Ethernet connection (default settings IP: 127.0.0.1, port: 6001). "
               "Specify the\n"
               "  remote host's IP for your setup (--ip <host-ip>), and Orvex sensor fusion "
               "solution port\n"
               "  if deviating from the default (--port <port>).\n"
               "\n"
               "  Advertised ROS topics:\n"
               "\n"
               "     ROS topic                          Description                          ROS "
               "message type\n"
               "     "
               "-----------------------------------------------------------------------------------"
               "-------------------------------\n"
               "     /orvex/solution/id                 ID                                   "
               "std_msgs/Uint8\n"
               "     /orvex/solution/week               Week of current epoch                "
               "std_msgs/Uint16\n"
               "     /orvex/solution/tow                Time of Week (sec)                   "
               "sensor_msgs/TimeReference\n"
               "     /orvex/solution/pos                Position (NED* in meters)            "
               "geometry_msgs/PointStamped\n"
               "     /orvex/solution/pos_llh            Position (lat,lon,height in          "
               "geometry_msgs/PointStamped\n"
               "                                        deg,deg,meters)\n"
               "     /orvex/solution/pos_xyz            Position (ECEF in meters)            "
               "geometry_msgs/PointStamped\n"
               "     /orvex/solution/att_euler          Attitude/ Euler angles               "
               "geometry_msgs/PointStamped\n"
               "                                        (heading, pitch, roll in rad)\n"
               "     /orvex/solution/att_state          Attitude filter state                "
               "std_msgs/UInt8\n"
               "     /orvex/solution/rtk_state          RTK filter state                     "
               "std_msgs/UInt8\n"
               "     /orvex/solution/num_sats           Number of satellites                 "
               "std_msgs/UInt8\n"
               "     /orvex/solution/imu_calibrated     IMU initialized/calibrated           "
               "std_msgs/Bool\n"
               "     /orvex/solution/vel                Velocity (NED* in m/s)               "
               "geometry_msgs/Vector3Stamped\n"
               "     /orvex/solution/acc                Acceleration (body frame in m/s^2)   "
               "geometry_msgs/Vector3Stamped\n"
               "     /orvex/solution/pos_stddev         Std Dev of position (NED* in meters) "
               "geometry_msgs/PointStamped\n"
               "     /orvex/solution/vel_stddev         Std Dev of velocity (NED* in m/s)    "
               "geometry_msgs/PointStamped\n"
               "     /orvex/solution/att_euler_stddev   Std Dev of attitude/                 "
               "geometry_msgs/PointStamped\n"
               "                                        Euler angles (in rad)\n"
               "     /orvex/solution/accuracy           Estimated accuracy (m)               "
               "geometry_msgs/PointStamped\n"
               "                                        (stored in: point.x)\n"
               "     "
               "-----------------------------------------------------------------------------------"
               "-------------------------------\n"
               "     Optional:\n"
               "     /orvex/solution/pose_enu           Pose (ENU in meters)                 "
               "geometry_msgs/PoseWithCovarianceStamped\n"
               "     /orvex/solution/odom               Odometry (Pose: ENU in meters/       "
               "nav_msgs/Odometry\n"
               "                                        Twist: body frame, velocity in m/s\n"
               "                                        angular rate in rad/s)\n"
               "     /orvex/solution/ang_rate           Angular rate (NED* in rad/s)         "
               "geometry_msgs/Vector3Stamped\n"
               "     /orvex/solution/pos_reference_station                                   "
               "geometry_msgs/PointStamped\n"
               "                                        Position of reference station in\n"
               "                                        geographic coordinates (llh)\n"
               "     /orvex/solution/fix                GNSS fix (lat,lon,height in          "
               "sensor_msgs/NavSatFix\n"
               "                                        deg,deg,meters)\n"
               "     /orvex/solution/imu                Orientation, angular rate and        "
               "sensor_msgs/Imu\n"
               "                                        acceleration (x forward, y left, z up)\n"
               "     /diagnostics                       Connection and solution status       "
               "diagnostic_msgs/DiagnosticArray\n"
               "     /path                              Path for visualization               "
               "nav_msgs/Path\n"
               "     "
               "-----------------------------------------------------------------------------------"
               "-------------------------------\n"
               "     *): The default frame for 'pos', 'vel' and 'ang_rate' is NED, but it may vary "
               "if a specific customer code\n"
               "         is used (see ORVEX Wizard: 'Customer-Code', and ORVEX.conf: "
               "'customer_code').\n"
               "         Also the body frame definition may vary if a specific customer code is "
               "used.\n"
               "     "
               "-----------------------------------------------------------------------------------"
               "-------------------------------\n"
               "     The standard ROS topics provided correspond to the fields of the Standard "
               "Binary Solution Message\n"
               "     documented in the User Reference Guide, section 6.1.:\n") +
           "     " + ORVEX_USER_GUIDE_URL + "\n" +
           std::string(
               "     In the ROS messages angular measurements are provided in 'rad' rather than "
               "'deg'.\n"
               "\n"
               "Usage:\n"
               "\n") +
           "  " + program_name + " zorsolution2ros [--ip <host-ip>] [--port <port>] [options]\n" +
           std::string(
               "\n"
               "Options:\n"
               "\n"
               "  -h --help\t\t\t\tShow help.\n"
               "  --ip <host-ip>\t\t\tIP address of remote host [default: 127.0.0.1].\n"
               "  --port <host-port>\t\t\tTCP/IP data streams port. Orvex sensor fusion solution "
               "[default: 6001], sensor data [default: 4001].\n"
               "\n"
               "  zorsolution2ros:\n"
               "  --topic_prefix <topic-prefix>\t\tPrefix for all ROS topics published [default: "
               "/orvex/solution].\n"
               "  --use_original_timestamps\t\tUse original Orvex solution data timestamps (GPS "
               "tow) as ROS message timestamp [default: local host ROS time].\n"
               "  --enable_odom\t\t\t\tEnables publishing odometry (topic: /odom; type: "
               "nav_msgs::Odometry) and angular rate (topic: /ang_rate; type: "
               "geometry_msgs/Vector3Stamped).\n"
               "  --enable_pose\t\t\t\tEnables publishing pose (topic: /pose_enu; type: "
               "geometry_msgs::PoseWithCovarianceStamped).\n"
               "  --odom_only\t\t\t\tPublish only the odometry message '/odom'.\n"
               "  --pose_only\t\t\t\tPublish only the pose message '/pose_enu'.\n"
               "  --publisher_queue_size <queue-size>\tSets ROS publisher queue sizes for all "
               "messages published. [default: 1]\n"
               "  --pose_enu_frame <frame-id>\t\tSpecifies frame_id of published pose (topic: "
               "/pose_enu)' [default: map].\n"
               "  --remove_pos_offset\t\t\tEnables removing initial position offset for publishing "
               "pose 'pose_enu', and odometry 'odom'.\n"
               "  --publish_to_tf [--published_frame\tEnables publishing transformation to ROS tf. "
               "Optional: Specify child_frame_id [default: base_link].\n"
               "       <child-frame-id>]\t\n"
               "  --publish_path\t\t\tEnables publishing path (topic: /path; type: nav_msgs::Path) "
               "created from poses (topic: /pose_enu).\n"
               "  --path_max_length <poses>\t\tMaximum number of poses kept on /path, oldest "
               "dropped first; 0 keeps all [default: 10000].\n"
               "  --publish_ref_station\t\t\tEnables publishing of reference station coordinates "
               "(topic: /pos_reference_station; type: geometry_msgs/PointStamped).\n"
               "  --odom_twist_covariance\t\tFills the linear twist covariance of '/odom' from "
               "the velocity standard deviations (topic: /vel_stddev), rotated into the body "
               "frame [default: all zero].\n"
               "  --publish_navsatfix\t\t\tEnables publishing the position as GNSS fix (topic: "
               "/fix; type: sensor_msgs/NavSatFix).\n"
               "  --navsatfix_frame <frame-id>\t\tSpecifies frame_id of the GNSS fix (topic: /fix) "
               "[default: gnss].\n"
               "  --publish_imu\t\t\t\tEnables publishing orientation, angular rate and "
               "acceleration in the body frame base_link, x forward, y left, z up (topic: /imu; "
               "type: sensor_msgs/Imu).\n"
               "  --publish_diagnostics\t\t\tEnables publishing connection and solution "
               "diagnostics once a second (topic: /diagnostics; type: "
               "diagnostic_msgs/DiagnosticArray).\n"
               "  --diagnostics_min_rate <hz>\t\tLowest solution rate (Hz) the diagnostics accept "
               "without a warning [default: 5].\n"
               "  --diagnostics_max_rate <hz>\t\tHighest solution rate (Hz) the diagnostics "
               "accept without a warning [default: 250].\n"
               "  --use_gnss_time\t\t\tUse the solution's UTC time (GPS week and tow less leap "
               "seconds) as ROS message timestamp; overrides --use_original_timestamps [default: "
               "local host ROS time].\n"
               "  --leap_seconds <seconds>\t\tLeap seconds between GPS time and UTC for "
               "--use_gnss_time [default: 18].\n"
               "  --record_raw <file>\t\t\tAppends every byte received from the remote host to "
               "<file>, for replay.\n"
               "  --ros2\t\t\t\tPublishes the same topics on ROS 2 (DDS) as well, from the "
               "same solutions (orvex_ros2_adapter publishes on ROS 2 alone).\n"
               "  --ros2_distro <humble|jazzy>\t\tAnnounces the node to ROS 2 tools (ros2 node "
               "list) in that distribution's format [default: no announcement].\n"
               "\n"
               "\n");
}

// Each case must print only the banner and the help, end with status 0 and write nothing to
// stderr. The cases cover no mode, the help flags, other mode words, and the solution mode spelled
// with different letter case, which is not taken as that mode. The Usage line shows the last path
// component of argv[0]: "/opt/nodes/adapter" gives "adapter", "./a/b/c/d" gives "d", and a bare
// "adapter" stays as it is.
TEST(ProgramOutput, UsageEndsTheProcessWithStatusZero) {
    struct Case {
        // The complete argument vector handed to the program, argv[0] included.
        std::vector<std::string> argv;
        // The name the Usage line must show for that argv[0].
        std::string program_name;
    };
    // The last three cases pass a made-up argv[0], while kAdapter is still the executable that
    // runs.
    const std::vector<Case> cases{
        {{kAdapter}, "orvex_ros_adapter"},
        {{kAdapter, "--help"}, "orvex_ros_adapter"},
        {{kAdapter, "-h"}, "orvex_ros_adapter"},
        {{kAdapter, "leapseconds2ros"}, "orvex_ros_adapter"},
        {{kAdapter, "zorsensordata2ros", "--port", "4001"}, "orvex_ros_adapter"},
        {{kAdapter, "ZORsolution2ros"}, "orvex_ros_adapter"},
        {{kAdapter, "Zorsolution2ros", "--enable_odom", "--publish_path"}, "orvex_ros_adapter"},
        {{"/opt/nodes/adapter"}, "adapter"},
        {{"adapter", "--help"}, "adapter"},
        {{"./a/b/c/d"}, "d"},
    };
    for (const Case& c : cases) {
        // call is only the command line for SCOPED_TRACE, words joined with trailing spaces, so a
        // failure names its case.
        std::string call;
        for (const std::string& word : c.argv) {
            call += word + " ";
        }
        SCOPED_TRACE(call);
        // Starts kAdapter with c.argv as its whole argument vector.
        const ProgramRun run = run_program(kAdapter, c.argv);
        // ASSERT ends the whole test, not just this case, if the program did not exit by itself.
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exit_status, 0);
        // banner() and usage() are rebuilt for each case because the Usage line depends on
        // program_name.
        EXPECT_EQ(run.out, banner() + usage(c.program_name));
        // Help goes to stdout only; stderr must stay empty.
        EXPECT_EQ(run.err, "");
    }
}

// The preparation of a solution run, up to where the connection to the host starts. Run from
// the project root, where configs/ORVEX.conf holds customer_code = 0. Unknown options are
// named under "Options set: "; ROS remapping arguments are no options.
TEST(ProgramOutput, PreparationOfASolutionRun) {
    // The --port value abc is rejected with the "Bad input" line, printed right after the banner
    // and before the mode, and the port stays 6001. --enable_odm and --prot are warned about and
    // ignored, and the 5 after --prot gets no warning of its own. Known options are echoed in the
    // program's order, publish_path before enable_odom, not in the order given. enable_odom adds
    // odom and ang_rate to the topics, and /path is not prefixed.
    const std::string expected =
        banner() +
        "Bad input: std::invalid_argument thrown\n"
        "Mode: zorsolution2ros\n"
        "\n"
        "Orvex sensor fusion remote host settings:\n"
        "   IP: 127.0.0.1\n"
        "   port: 6001\n"
        "\n"
        "Reading file 'configs/ORVEX.conf'...\n"
        "   customer_code: 0\n"
        "\n"
        "[INFO] The default coordinate frame definition applies:\n"
        "NED frame applies to topics: 'pos', 'pos_stddev', 'vel' and 'vel_stddev'.\n"
        "The body frame definition is the following:\n"
        "- x-axis points forward\n"
        "- y-axis points to the right\n"
        "- z-axis points downward\n"
        "\n"
        "Options set: \n"
        "[WARN] Unknown option --enable_odm: ignored\n"
        "[WARN] Unknown option --prot: ignored\n"
        "   publish_path: enabled\n"
        "   enable_odom: set\n"
        "\n"
        "Advertise ROS topics: \n"
        "   /orvex/solution/id\n"
        "   /orvex/solution/week\n"
        "   /orvex/solution/tow\n"
        "   /orvex/solution/att_euler\n"
        "   /orvex/solution/att_state\n"
        "   /orvex/solution/rtk_state\n"
        "   /orvex/solution/num_sats\n"
        "   /orvex/solution/imu_calibrated\n"
        "   /orvex/solution/pos\n"
        "   /orvex/solution/pos_llh\n"
        "   /orvex/solution/pos_xyz\n"
        "   /orvex/solution/vel\n"
        "   /orvex/solution/acc\n"
        "   /orvex/solution/pos_stddev\n"
        "   /orvex/solution/vel_stddev\n"
        "   /orvex/solution/att_euler_stddev\n"
        "   /orvex/solution/accuracy\n"
        "   /orvex/solution/odom\n"
        "   /orvex/solution/ang_rate\n"
        "   /path\n"
        "\n";

    // What follows belongs to the connection loop; the program is stopped once this much is out.
    const ProgramRun run =
        run_program(kAdapter,
                    {kAdapter, "zorsolution2ros", "--enable_odm", "--enable_odom", "--publish_path",
                     "--port", "abc", "--prot", "5", "__ns:=/", "topic:=/other"},
                    expected.size());
    // Fewer bytes than expected means the program ended early; the whole output is then shown with
    // the failure.
    ASSERT_GE(run.out.size(), expected.size()) << run.out;
    // Only the first expected.size() bytes are compared, because output from the connection loop
    // may follow.
    EXPECT_EQ(run.out.substr(0, expected.size()), expected);
    // The rejected port and the unknown options are reported on stdout; stderr must stay empty.
    EXPECT_EQ(run.err, "");
    // If the harness stopped the program, exited is false and there is no status to check. If the
    // program exited by itself, its status must be 0.
    if (run.exited) {
        EXPECT_EQ(run.exit_status, 0);
    }
}

// The new options in a whole run: echoed after the earlier ones, their topics listed after
// the reference station and before /path.
TEST(ProgramOutput, PreparationWithTheSensorAndDiagnosticsOptions) {
    // The valid --port 1 is echoed with no Bad input line. The options are echoed in a fixed
    // order: topic_prefix, publish_path, publish_navsatfix, publish_imu, publish_diagnostics, then
    // use_gnss_time with the default 18 leap seconds. argv starts with --use_gnss_time, so this is
    // not argv order. The prefix /f applies to fix and imu, while /diagnostics and /path stay at
    // the top level, last in that order.
    const std::string expected =
        banner() +
        "Mode: zorsolution2ros\n"
        "\n"
        "Orvex sensor fusion remote host settings:\n"
        "   IP: 127.0.0.1\n"
        "   port: 1\n"
        "\n"
        "Reading file 'configs/ORVEX.conf'...\n"
        "   customer_code: 0\n"
        "\n"
        "[INFO] The default coordinate frame definition applies:\n"
        "NED frame applies to topics: 'pos', 'pos_stddev', 'vel' and 'vel_stddev'.\n"
        "The body frame definition is the following:\n"
        "- x-axis points forward\n"
        "- y-axis points to the right\n"
        "- z-axis points downward\n"
        "\n"
        "Options set: \n"
        "   topic_prefix: /f\n"
        "   publish_path: enabled\n"
        "   publish_navsatfix: enabled\n"
        "   publish_imu: enabled\n"
        "   publish_diagnostics: enabled\n"
        "   use_gnss_time: enabled, leap_seconds: 18\n"
        "\n"
        "Advertise ROS topics: \n"
        "   /f/id\n   /f/week\n   /f/tow\n   /f/att_euler\n   /f/att_state\n"
        "   /f/rtk_state\n   /f/num_sats\n   /f/imu_calibrated\n   /f/pos\n"
        "   /f/pos_llh\n   /f/pos_xyz\n   /f/vel\n   /f/acc\n   /f/pos_stddev\n"
        "   /f/vel_stddev\n   /f/att_euler_stddev\n   /f/accuracy\n"
        "   /f/fix\n"
        "   /f/imu\n"
        "   /diagnostics\n"
        "   /path\n"
        "\n";

    // What follows belongs to the connection loop; the program is stopped once this much is out.
    const ProgramRun run = run_program(
        kAdapter,
        {kAdapter, "zorsolution2ros", "--use_gnss_time", "--publish_diagnostics", "--publish_imu",
         "--publish_navsatfix", "--publish_path", "--topic_prefix", "/f", "--port", "1"},
        expected.size());
    // As above, only the prefix of stdout is compared; stderr is not checked in this test.
    ASSERT_GE(run.out.size(), expected.size()) << run.out;
    EXPECT_EQ(run.out.substr(0, expected.size()), expected);
}

// A topic prefix that gives names no ROS accepts ends the run before any connection, with the
// reason.
TEST(ProgramOutput, ATopicPrefixThatNoRosAcceptsEndsTheRun) {
    // Each prefix must end the run with status 1, with the error text as the last thing on stdout.
    struct Case {
        std::string prefix;
        std::string error;
    };
    // In "my car: #1" the space is the third character and the error gives position 3, so
    // positions count from 1. Only the first disallowed character is named, not the ':' or '#'
    // after it. A trailing '/' is refused because joining it with a topic name would give '//'.
    const std::vector<Case> cases{
        {"my car: #1",
         "[ERROR] --topic_prefix 'my car: #1' is no valid ROS topic prefix: ' ' at position 3 is "
         "not allowed: letters, digits, '_' and '/' only\n"},
        {"/car/",
         "[ERROR] --topic_prefix '/car/' is no valid ROS topic prefix: it ends with '/', "
         "so that the topic names would hold '//' (an empty prefix puts the topics at "
         "the top level)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefix);
        // With std::nullopt as the output limit, the program runs to its own end, with at most 120
        // seconds allowed.
        const ProgramRun run =
            run_program(kAdapter, {kAdapter, "zorsolution2ros", "--topic_prefix", c.prefix},
                        std::nullopt, std::chrono::seconds(120));
        // ASSERT ends the test with the output shown if the program did not exit by itself.
        ASSERT_TRUE(run.exited) << run.out;
        // Status 1 separates this refusal from the usage runs, which end with 0.
        EXPECT_EQ(run.exit_status, 1);
        // This guards the substr below: for a shorter output the subtraction would wrap around and
        // substr would throw.
        ASSERT_GE(run.out.size(), c.error.size()) << run.out;
        // The error is compared against the end of stdout, so it must be the final output and end
        // with its newline. Earlier lines such as the banner are not checked.
        EXPECT_EQ(run.out.substr(run.out.size() - c.error.size()), c.error);
    }
}

}  // namespace
