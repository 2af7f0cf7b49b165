#pragma once

#include <string_view>

// Every fixed text that program control prints, apart from the usage text (usage.cpp).
namespace orvex::text {

// Prefix of every echo line of a setting.
inline constexpr std::string_view kEchoIndent = "   ";

// Start-up banner; the middle line is exactly as wide as the asterisk rows.
inline constexpr std::string_view kBannerRule =
    "***********************************************************";
inline constexpr std::string_view kBannerTitleStart = "* Orvex ROS-Ethernet Adapter (TCP-Client: v";
inline constexpr std::string_view kBannerTitleEnd = "[1])     *";

// Remote-host settings.
inline constexpr std::string_view kModePrefix = "Mode: ";
inline constexpr std::string_view kRemoteHostHeading = "Orvex sensor fusion remote host settings:";
inline constexpr std::string_view kRemoteIp = "IP: ";
inline constexpr std::string_view kRemotePort = "port: ";

// Configuration file and the frame-definition notice.
inline constexpr std::string_view kReadingFileStart = "Reading file '";
inline constexpr std::string_view kReadingFileEnd = "'...";
inline constexpr std::string_view kFileCannotBeOpened = "\tFile cannot be opened: ";
inline constexpr std::string_view kApplyStandardParameters = ". Apply standard parameters.";
inline constexpr std::string_view kCustomerCode = "customer_code: ";
inline constexpr std::string_view kParameterNotFoundStart = "[WARN] Parameter '";
inline constexpr std::string_view kParameterNotFoundEnd = "' not found. Default value used: ";
inline constexpr std::string_view kCustomerFrameMayApply =
    "[INFO] A customer specific coordinate frame definition may apply deviating from the "
    "default.";
inline constexpr std::string_view kDefaultFrameIsFollowing =
    "The default coordinate frame definition is the following:";
inline constexpr std::string_view kDefaultFrameApplies =
    "[INFO] The default coordinate frame definition applies:";
inline constexpr std::string_view kFrameDefinition =
    "NED frame applies to topics: 'pos', 'pos_stddev', 'vel' and 'vel_stddev'.\n"
    "The body frame definition is the following:\n"
    "- x-axis points forward\n"
    "- y-axis points to the right\n"
    "- z-axis points downward\n";

// Option echo.
inline constexpr std::string_view kOptionsSet = "Options set: ";
inline constexpr std::string_view kTopicPrefixEcho = "topic_prefix: ";
// Composed as: "--topic_prefix 'my car' is no valid ROS topic prefix: ' ' at position 3 is not
// allowed: letters, digits, '_' and '/' only".
inline constexpr std::string_view kBadTopicPrefix = "' is no valid ROS topic prefix: ";
inline constexpr std::string_view kUseOriginalTimestampsEcho = "use_original_timestamps";
inline constexpr std::string_view kPoseEnuFrameEcho = "pose_enu_frame: ";
inline constexpr std::string_view kRemovePosOffsetEcho = "remove_pos_offset: enabled";
inline constexpr std::string_view kPublishToTfEcho = "publish_to_tf: enabled";
inline constexpr std::string_view kPublishedFrameEcho = "published_frame: ";
inline constexpr std::string_view kPublishPathEcho = "publish_path: enabled";
inline constexpr std::string_view kPathMaxLengthEcho = "path_max_length: ";
inline constexpr std::string_view kPublishRefStationEcho = "publish_ref_station: enabled";
inline constexpr std::string_view kSpecificCustomerCodeEcho = "specific customer_code: ";
inline constexpr std::string_view kTopicsNotAvailableEcho =
    "--> topics not available: /odom, /ang_rate, /pose";
inline constexpr std::string_view kOdomOnlyEcho = "odom_only: set";
inline constexpr std::string_view kPoseOnlyEcho = "pose_only: set";
inline constexpr std::string_view kEnableOdomEcho = "enable_odom: set";
inline constexpr std::string_view kEnablePoseEcho = "enable_pose: set";
inline constexpr std::string_view kOdomTwistCovarianceEcho = "odom_twist_covariance: enabled";
inline constexpr std::string_view kOdomTwistCovarianceUnused =
    " (no effect without --enable_odom or --odom_only)";
inline constexpr std::string_view kOdomTwistCovarianceNotAvailableEcho =
    "odom_twist_covariance: not available with a specific customer_code";
inline constexpr std::string_view kPublishNavSatFixEcho = "publish_navsatfix: enabled";
inline constexpr std::string_view kNavSatFixFrameEcho = "navsatfix_frame: ";
inline constexpr std::string_view kPublishImuEcho = "publish_imu: enabled";
inline constexpr std::string_view kPublishImuNotAvailableEcho =
    "publish_imu: not available with a specific customer_code";
inline constexpr std::string_view kPublishDiagnosticsEcho = "publish_diagnostics: enabled";
inline constexpr std::string_view kDiagnosticsMinRateEcho = "diagnostics_min_rate: ";
inline constexpr std::string_view kDiagnosticsMaxRateEcho = "diagnostics_max_rate: ";
// Composed as "use_gnss_time: enabled, leap_seconds: 18", with kOverridesOriginalTimestamps
// appended when "--use_original_timestamps" was given too.
inline constexpr std::string_view kUseGnssTimeEcho = "use_gnss_time: enabled";
inline constexpr std::string_view kUseGnssTimeLeapSeconds = ", leap_seconds: ";
inline constexpr std::string_view kOverridesOriginalTimestamps =
    ", overrides use_original_timestamps";
inline constexpr std::string_view kLeapSecondsEcho = "leap_seconds: ";
inline constexpr std::string_view kLeapSecondsUnused = " (no effect without --use_gnss_time)";
inline constexpr std::string_view kRecordRawEcho = "record_raw: ";
inline constexpr std::string_view kRecordRawNoFile = "record_raw: no file given, not recording";
inline constexpr std::string_view kRos2Echo = "ros2: enabled";
inline constexpr std::string_view kRos2DistroEcho = "ros2_distro: ";
inline constexpr std::string_view kPublisherQueueSizeEcho = "publisher_queue_size: ";
inline constexpr std::string_view kNoAdditionalOptions = "no additional options set";
// Appended to the echo of a value that a private parameter set: "port: 16700 (parameter)".
inline constexpr std::string_view kSetByParameter = " (parameter)";

// Private parameters of a node started by roslaunch.
// Composed as: "[WARN] Waiting for the ROS master at http://host:11311/ to read the parameters".
inline constexpr std::string_view kWaitingForMaster = "[WARN] Waiting for the ROS master at ";
inline constexpr std::string_view kToReadParameters = " to read the parameters";
// Composed as: "[WARN] Unknown parameter ~enable_odometry: no option of this name, ignored".
inline constexpr std::string_view kUnknownParameterStart = "[WARN] Unknown parameter ";
inline constexpr std::string_view kUnknownParameterEnd = ": no option of this name, ignored";
// Composed as: "[WARN] Unknown option --prot: ignored".
inline constexpr std::string_view kUnknownOptionStart = "[WARN] Unknown option ";
inline constexpr std::string_view kUnknownOptionEnd = ": ignored";
// Composed as: "Bad value for ~port: \"abc\" (expected an integer), keeping 6001".
inline constexpr std::string_view kBadTypeExpected = " (expected ";
inline constexpr std::string_view kExpectedBool = "true or false";
inline constexpr std::string_view kExpectedInt = "an integer";
inline constexpr std::string_view kExpectedString = "a string";
// Composed as: "[WARN] Could not write the settings in force to /orvex_solution2ros/effective:
// the ROS master did not answer".
inline constexpr std::string_view kEffectiveNotWrittenStart =
    "[WARN] Could not write the settings in force to ";
inline constexpr std::string_view kEffectiveNotWrittenEnd = ": the ROS master did not answer";

// Refused integer option values; the setting keeps its previous value.
inline constexpr std::string_view kBadInput = "Bad input: std::invalid_argument thrown";
inline constexpr std::string_view kIntegerOverflow = "Integer overflow: std::out_of_range thrown";
// Composed as: "Bad value for --port: 70000 (allowed: 1 to 65535), keeping 6001".
inline constexpr std::string_view kBadValueStart = "Bad value for ";
inline constexpr std::string_view kBadValueAllowed = " (allowed: ";
inline constexpr std::string_view kBadValueRangeTo = " to ";
inline constexpr std::string_view kBadValueOrMore = " or more";
inline constexpr std::string_view kBadValueKeeping = "), keeping ";

// Topic listing.
inline constexpr std::string_view kAdvertiseTopics = "Advertise ROS topics: ";

}  // namespace orvex::text
