/*
 * Prints the program's help text to a given stream, in two variants. Every line is held in
 * constexpr arrays of C strings. Adjacent string literals inside an element join into one printed
 * line, and tabs line up the option columns. Both functions print the same description, the guide
 * address, the usage heading, a usage line built from the program's base name, and then the option
 * list. The ROS 2 variant adds a heading before its usage line and a list of ROS 2 arguments and
 * environment variables after the options. Neither function keeps state, so they can be called in
 * any order.
 */
#include "settings/usage.h"

#include <array>
#include <string_view>

namespace orvex {

namespace {

// Everything above the address of the User Reference Guide.
constexpr std::array kDescription{
    "Mode: zorsolution2ros",
    "",
    "  Publishes Orvex sensor fusion solution in ROS. Assumes Orvex sensor fusion is running",
    "  (eg. on either the Orvex LX-900 or VTU (remote host)) and TCP/IP data streams are "
    "available,",
    "  eg. via Ethernet connection (default settings IP: 127.0.0.1, port: 6001). Specify the",
    "  remote host's IP for your setup (--ip <host-ip>), and Orvex sensor fusion solution port",
    "  if deviating from the default (--port <port>).",
    "",
    "  Advertised ROS topics:",
    "",
    "     ROS topic                          Description                          ROS message type",
    "     "
    "----------------------------------------------------------------------------------------------"
    "--------------------",
    "     /orvex/solution/id                 ID                                   std_msgs/Uint8",
    "     /orvex/solution/week               Week of current epoch                std_msgs/Uint16",
    "     /orvex/solution/tow                Time of Week (sec)                   "
    "sensor_msgs/TimeReference",
    "     /orvex/solution/pos                Position (NED* in meters)            "
    "geometry_msgs/PointStamped",
    "     /orvex/solution/pos_llh            Position (lat,lon,height in          "
    "geometry_msgs/PointStamped",
    "                                        deg,deg,meters)",
    "     /orvex/solution/pos_xyz            Position (ECEF in meters)            "
    "geometry_msgs/PointStamped",
    "     /orvex/solution/att_euler          Attitude/ Euler angles               "
    "geometry_msgs/PointStamped",
    "                                        (heading, pitch, roll in rad)",
    "     /orvex/solution/att_state          Attitude filter state                std_msgs/UInt8",
    "     /orvex/solution/rtk_state          RTK filter state                     std_msgs/UInt8",
    "     /orvex/solution/num_sats           Number of satellites                 std_msgs/UInt8",
    "     /orvex/solution/imu_calibrated     IMU initialized/calibrated           std_msgs/Bool",
    "     /orvex/solution/vel                Velocity (NED* in m/s)               "
    "geometry_msgs/Vector3Stamped",
    "     /orvex/solution/acc                Acceleration (body frame in m/s^2)   "
    "geometry_msgs/Vector3Stamped",
    "     /orvex/solution/pos_stddev         Std Dev of position (NED* in meters) "
    "geometry_msgs/PointStamped",
    "     /orvex/solution/vel_stddev         Std Dev of velocity (NED* in m/s)    "
    "geometry_msgs/PointStamped",
    "     /orvex/solution/att_euler_stddev   Std Dev of attitude/                 "
    "geometry_msgs/PointStamped",
    "                                        Euler angles (in rad)",
    "     /orvex/solution/accuracy           Estimated accuracy (m)               "
    "geometry_msgs/PointStamped",
    "                                        (stored in: point.x)",
    "     "
    "----------------------------------------------------------------------------------------------"
    "--------------------",
    "     Optional:",
    "     /orvex/solution/pose_enu           Pose (ENU in meters)                 "
    "geometry_msgs/PoseWithCovarianceStamped",
    "     /orvex/solution/odom               Odometry (Pose: ENU in meters/       "
    "nav_msgs/Odometry",
    "                                        Twist: body frame, velocity in m/s",
    "                                        angular rate in rad/s)",
    "     /orvex/solution/ang_rate           Angular rate (NED* in rad/s)         "
    "geometry_msgs/Vector3Stamped",
    "     /orvex/solution/pos_reference_station                                   "
    "geometry_msgs/PointStamped",
    "                                        Position of reference station in",
    "                                        geographic coordinates (llh)",
    "     /orvex/solution/fix                GNSS fix (lat,lon,height in          "
    "sensor_msgs/NavSatFix",
    "                                        deg,deg,meters)",
    "     /orvex/solution/imu                Orientation, angular rate and        "
    "sensor_msgs/Imu",
    "                                        acceleration (x forward, y left, z up)",
    "     /diagnostics                       Connection and solution status       "
    "diagnostic_msgs/DiagnosticArray",
    "     /path                              Path for visualization               nav_msgs/Path",
    "     "
    "----------------------------------------------------------------------------------------------"
    "--------------------",
    "     *): The default frame for 'pos', 'vel' and 'ang_rate' is NED, but it may vary if a "
    "specific customer code",
    "         is used (see ORVEX Wizard: 'Customer-Code', and ORVEX.conf: 'customer_code').",
    "         Also the body frame definition may vary if a specific customer code is used.",
    "     "
    "----------------------------------------------------------------------------------------------"
    "--------------------",
    "     The standard ROS topics provided correspond to the fields of the Standard Binary "
    "Solution Message",
    "     documented in the User Reference Guide, section 6.1.:",
};

// Gives the address line the same five-space indent as the description lines above it, so it reads
// as part of that paragraph.
constexpr std::string_view kGuideIndent = "     ";
// The address comes from the ORVEX_USER_GUIDE_URL macro, which must expand to a string literal for
// this constexpr view to compile. Keeping it apart from kDescription lets the address be set when
// building instead of being written into the text.
constexpr std::string_view kGuideAddress = ORVEX_USER_GUIDE_URL;

// From after the address to the usage line.
constexpr std::array kUsageHeading{
    "     In the ROS messages angular measurements are provided in 'rad' rather than 'deg'.",
    "",
    "Usage:",
    "",
};

// The usage line is built from three parts: this indent, the program's base name at run time, and
// a fixed tail. A binary run under another name therefore shows the name it was started with.
constexpr std::string_view kUsageLineStart = "  ";
// Starts with a space because it is printed straight after the program name, with no separator of
// its own.
constexpr std::string_view kUsageLineEnd =
    " zorsolution2ros [--ip <host-ip>] [--port <port>] [options]";

// Each element is one printed line. An element made of several literals, such as the --port entry,
// joins them into a single line. The two empty strings at the end leave two blank lines after the
// options; in the ROS 2 variant these separate the options from the ROS 2 arguments.
constexpr std::array kOptionList{
    "",
    "Options:",
    "",
    "  -h --help\t\t\t\tShow help.",
    "  --ip <host-ip>\t\t\tIP address of remote host [default: 127.0.0.1].",
    "  --port <host-port>\t\t\tTCP/IP data streams port. Orvex sensor fusion solution [default: "
    "6001], sensor data [default: 4001].",
    "",
    "  zorsolution2ros:",
    "  --topic_prefix <topic-prefix>\t\tPrefix for all ROS topics published [default: "
    "/orvex/solution].",
    "  --use_original_timestamps\t\tUse original Orvex solution data timestamps (GPS tow) as ROS "
    "message timestamp [default: local host ROS time].",
    "  --enable_odom\t\t\t\tEnables publishing odometry (topic: /odom; type: nav_msgs::Odometry) "
    "and angular rate (topic: /ang_rate; type: geometry_msgs/Vector3Stamped).",
    "  --enable_pose\t\t\t\tEnables publishing pose (topic: /pose_enu; type: "
    "geometry_msgs::PoseWithCovarianceStamped).",
    "  --odom_only\t\t\t\tPublish only the odometry message '/odom'.",
    "  --pose_only\t\t\t\tPublish only the pose message '/pose_enu'.",
    "  --publisher_queue_size <queue-size>\tSets ROS publisher queue sizes for all messages "
    "published. [default: 1]",
    "  --pose_enu_frame <frame-id>\t\tSpecifies frame_id of published pose (topic: /pose_enu)' "
    "[default: map].",
    "  --remove_pos_offset\t\t\tEnables removing initial position offset for publishing pose "
    "'pose_enu', and odometry 'odom'.",
    "  --publish_to_tf [--published_frame\tEnables publishing transformation to ROS tf. Optional: "
    "Specify child_frame_id [default: base_link].",
    "       <child-frame-id>]\t",
    "  --publish_path\t\t\tEnables publishing path (topic: /path; type: nav_msgs::Path) created "
    "from poses (topic: /pose_enu).",
    "  --path_max_length <poses>\t\tMaximum number of poses kept on /path, oldest dropped first; 0 "
    "keeps all [default: 10000].",
    "  --publish_ref_station\t\t\tEnables publishing of reference station coordinates (topic: "
    "/pos_reference_station; type: geometry_msgs/PointStamped).",
    "  --odom_twist_covariance\t\tFills the linear twist covariance of '/odom' from the velocity "
    "standard deviations (topic: /vel_stddev), rotated into the body frame [default: all zero].",
    "  --publish_navsatfix\t\t\tEnables publishing the position as GNSS fix (topic: /fix; type: "
    "sensor_msgs/NavSatFix).",
    "  --navsatfix_frame <frame-id>\t\tSpecifies frame_id of the GNSS fix (topic: /fix) [default: "
    "gnss].",
    "  --publish_imu\t\t\t\tEnables publishing orientation, angular rate and acceleration in the "
    "body frame base_link, x forward, y left, z up (topic: /imu; type: sensor_msgs/Imu).",
    "  --publish_diagnostics\t\t\tEnables publishing connection and solution diagnostics once a "
    "second (topic: /diagnostics; type: diagnostic_msgs/DiagnosticArray).",
    "  --diagnostics_min_rate <hz>\t\tLowest solution rate (Hz) the diagnostics accept without a "
    "warning [default: 5].",
    "  --diagnostics_max_rate <hz>\t\tHighest solution rate (Hz) the diagnostics accept without a "
    "warning [default: 250].",
    "  --use_gnss_time\t\t\tUse the solution's UTC time (GPS week and tow less leap seconds) as "
    "ROS message timestamp; overrides --use_original_timestamps [default: local host ROS time].",
    "  --leap_seconds <seconds>\t\tLeap seconds between GPS time and UTC for --use_gnss_time "
    "[default: 18].",
    "  --record_raw <file>\t\t\tAppends every byte received from the remote host to <file>, for "
    "replay.",
    "  --ros2\t\t\t\tPublishes the same topics on ROS 2 (DDS) as well, from the same solutions "
    "(orvex_ros2_adapter publishes on ROS 2 alone).",
    "  --ros2_distro <humble|jazzy>\t\tAnnounces the node to ROS 2 tools (ros2 node list) in "
    "that distribution's format [default: no announcement].",
    "",
    "",
};

// N is deduced from the array, so one template serves every table here, whatever its length. The
// tables are declared without explicit arguments, and each deduces to std::array<const char*, N>.
template <std::size_t N>
void print_lines(const std::array<const char*, N>& lines, std::ostream& out) {
    // Writes every element followed by a newline. An empty string therefore becomes a blank line,
    // which is how the tables mark paragraph breaks.
    for (const char* line : lines) {
        out << line << '\n';
    }
}

// Returns the part of the first argument after its last '/', or an empty view when there are no
// arguments. For example, "/opt/ros/bin/node" gives "node", while "node" has no slash and is
// returned unchanged. A first argument ending in '/' gives an empty name.
std::string_view program_name_of(const ArgumentList& args) {
    // With no arguments, the usage line is still printed; it just has nothing between the indent
    // and the tail.
    std::string_view program_name = args.empty() ? std::string_view() : args.front();
    // rfind finds the last slash, so only the file name is kept, however deep the directory path.
    // For "a/b/c", slash is 3, remove_prefix(4) drops "a/b/", and "c" is left.
    if (const std::size_t slash = program_name.rfind('/'); slash != std::string_view::npos) {
        program_name.remove_prefix(slash + 1);
    }
    // The view refers to the characters of args' first element, so it is used only within the
    // printing call that received args.
    return program_name;
}

// orvex_ros2_adapter's own parts: the ROS 2 arguments and the environment it reads.
constexpr std::array kRos2Heading{
    "ROS 2: the same topics on ROS 2 (DDS, ROS 2's wire conventions), without a ROS master. Topic",
    "  names without a leading '/' (the default prefix has one) resolve under the node's",
    "  namespace; /tf and /diagnostics stay global unless remapped.",
    "",
};

// Unlike kUsageLineEnd, the mode word is in brackets and a --ros-args block is added at the end.
// This matches the ROS 2 arguments section that lists what such a block may hold.
constexpr std::string_view kRos2UsageLineEnd =
    " [zorsolution2ros] [--ip <host-ip>] [--port <port>] [options] [--ros-args ... [--]]";

// Some entries separate their columns with literal tab characters written inside the strings,
// rather than with escape sequences. Editing these lines must keep those characters, or the second
// column loses its alignment.
constexpr std::array kRos2Arguments{
    "ROS 2 arguments (as ros2 run and ros2 launch pass them, one or more --ros-args blocks):",
    "",
    "  --ros-args ... [--]			ROS 2 arguments follow, up to '--' or the end.",
    "  -p, --param <name>:=<value>		Sets a parameter; the names are the options' names "
    "(port, ip, publish_to_tf, topic_prefix, ...), values typed as YAML.",
    "  --params-file <file>			Parameters from a ROS 2 parameter file (/**: or "
    "the node's name, "
    "then ros__parameters:).",
    "  -r, --remap <from>:=<to>		Renames a topic; __ns:=/<namespace> sets the namespace, "
    "__node:=<name> the node's name [default: orvex_ros2_adapter].",
    "  --log-level <level>			Accepted; the console output does not change.",
    "  -p qos_overrides./<topic>.publisher.<policy>:=<value>",
    "					QoS of one topic: reliability (reliable, best_effort), "
    "durability (volatile, "
    "transient_local), history (keep_last, keep_all), depth.",
    "",
    "Environment:",
    "",
    "  ROS_DOMAIN_ID				DDS domain [default: 0].",
    "  ROS_LOCALHOST_ONLY			1: discovery and traffic on this machine only "
    "(Humble).",
    "  ROS_AUTOMATIC_DISCOVERY_RANGE		SUBNET, LOCALHOST, OFF or SYSTEM_DEFAULT (Jazzy).",
    "  ROS_STATIC_PEERS			Peers to reach beyond the discovery range, ';'-separated "
    "(Jazzy).",
    "  ROS_DISTRO				The distribution the node is announced in, without "
    "--ros2_distro.",
    "  CYCLONEDDS_URI				Cyclone DDS configuration, as rmw_cyclonedds_cpp "
    "reads it.",
    "",
};

}  // namespace

// Prints the plain help. It never prints the ROS 2 heading or the ROS 2 arguments.
void print_usage(const ArgumentList& args, std::ostream& out) {
    const std::string_view program_name = program_name_of(args);

    // The description ends with the words that introduce the guide address, so the address must be
    // printed right after it.
    print_lines(kDescription, out);
    // The address goes on a line of its own between the two tables, because it is a separate
    // constant and not an array element.
    out << kGuideIndent << kGuideAddress << '\n';
    print_lines(kUsageHeading, out);
    // Goes after kUsageHeading, whose last element is a blank line below "Usage:", so the usage
    // line stands on its own after a blank line.
    out << kUsageLineStart << program_name << kUsageLineEnd << '\n';
    print_lines(kOptionList, out);
    // Flushes so the whole text reaches the stream before the caller goes on, even when out is
    // buffered.
    out.flush();
}

// Prints the same text as print_usage with ROS 2 parts inserted. The shared tables keep both
// variants the same wherever they overlap.
void print_ros2_usage(const ArgumentList& args, std::ostream& out) {
    const std::string_view program_name = program_name_of(args);

    print_lines(kDescription, out);
    out << kGuideIndent << kGuideAddress << '\n';
    print_lines(kUsageHeading, out);
    // Put after the usage heading and before the usage line, so the ROS 2 note on topic names
    // comes straight under "Usage:".
    print_lines(kRos2Heading, out);
    // Uses the ROS 2 tail, so the usage line shows where the --ros-args blocks go.
    out << kUsageLineStart << program_name << kRos2UsageLineEnd << '\n';
    print_lines(kOptionList, out);
    // Follows the two blank lines that close kOptionList, which keeps the ROS 2 section apart from
    // the options.
    print_lines(kRos2Arguments, out);
    // Flushes for the same reason as print_usage: the complete text is written out before the
    // caller continues.
    out.flush();
}

}  // namespace orvex
