// The ROS 2 Humble .msg files of the types that go out and of everything they contain,
// verbatim, comments included, as the Humble packages install them under share/<pkg>/msg/
// (rcl_interfaces' builtin_interfaces, common_interfaces' std_msgs, geometry_msgs, sensor_msgs,
// nav_msgs and diagnostic_msgs, geometry2's tf2_msgs). Kept verbatim so that the definitions
// built from them equal what rosbag2 writes into MCAP files on a Humble system.

#include <algorithm>
#include <iterator>
#include <string_view>

#include "cdr/ros2_types.h"

namespace orvex {

namespace {

// One shipped .msg file: the name it is looked up by and its full text. Both views point at string
// literals with static storage, so any view handed out from this table stays valid for the whole
// run of the program.
struct MsgFile {
    // The key has no "/msg/" part, unlike Ros2TypeInfo::name. It is the spelling a .msg file uses
    // to refer to another type, so dependency names found in the texts can be passed back
    // unchanged.
    std::string_view name;  // "pkg/Type"
    std::string_view text;
};

// Every type that a definition built in ros2_types.cpp reaches must have an entry here, or
// building the type table throws. Order does not matter for lookup. Each text is copied into
// definitions byte for byte, trailing newline and comments included. Changing any whitespace or
// comment line changes the definitions written into MCAP files. A field whose type has no package,
// such as "Point point" under geometry_msgs/PointStamped or "NavSatStatus status" under
// sensor_msgs/NavSatFix, is resolved to the package of the file that holds it.
constexpr MsgFile kMsgFiles[] = {
    {"builtin_interfaces/Time",
     R"msg(# This message communicates ROS Time defined here:
# https://design.ros2.org/articles/clock_and_time.html

# The seconds component, valid over all int32 values.
int32 sec

# The nanoseconds component, valid in the range [0, 10e9).
uint32 nanosec
)msg"},
    {"std_msgs/Header",
     R"msg(# Standard metadata for higher-level stamped data types.
# This is generally used to communicate timestamped data
# in a particular coordinate frame.

# Two-integer timestamp that is expressed as seconds and nanoseconds.
builtin_interfaces/Time stamp

# Transform frame with which this data is associated.
string frame_id
)msg"},
    {"std_msgs/UInt8",
     R"msg(# This was originally provided as an example message.
# It is deprecated as of Foxy
# It is recommended to create your own semantically meaningful message.
# However if you would like to continue using this please use the equivalent in example_msgs.

uint8 data
)msg"},
    {"std_msgs/UInt16",
     R"msg(# This was originally provided as an example message.
# It is deprecated as of Foxy
# It is recommended to create your own semantically meaningful message.
# However if you would like to continue using this please use the equivalent in example_msgs.

uint16 data
)msg"},
    {"std_msgs/Bool",
     R"msg(# This was originally provided as an example message.
# It is deprecated as of Foxy
# It is recommended to create your own semantically meaningful message.
# However if you would like to continue using this please use the equivalent in example_msgs.

bool data
)msg"},
    {"geometry_msgs/Point",
     R"msg(# This contains the position of a point in free space
float64 x
float64 y
float64 z
)msg"},
    {"geometry_msgs/PointStamped",
     R"msg(# This represents a Point with reference coordinate frame and timestamp

std_msgs/Header header
Point point
)msg"},
    {"geometry_msgs/Vector3",
     R"msg(# This represents a vector in free space.

# This is semantically different than a point.
# A vector is always anchored at the origin.
# When a transform is applied to a vector, only the rotational component is applied.

float64 x
float64 y
float64 z
)msg"},
    {"geometry_msgs/Vector3Stamped",
     R"msg(# This represents a Vector3 with reference coordinate frame and timestamp

# Note that this follows vector semantics with it always anchored at the origin,
# so the rotational elements of a transform are the only parts applied when transforming.

std_msgs/Header header
Vector3 vector
)msg"},
    {"geometry_msgs/Quaternion",
     R"msg(# This represents an orientation in free space in quaternion form.

float64 x 0
float64 y 0
float64 z 0
float64 w 1
)msg"},
    {"geometry_msgs/Pose",
     R"msg(# A representation of pose in free space, composed of position and orientation.

Point position
Quaternion orientation
)msg"},
    {"geometry_msgs/PoseStamped",
     R"msg(# A Pose with reference coordinate frame and timestamp

std_msgs/Header header
Pose pose
)msg"},
    {"geometry_msgs/PoseWithCovariance",
     R"msg(# This represents a pose in free space with uncertainty.

Pose pose

# Row-major representation of the 6x6 covariance matrix
# The orientation parameters use a fixed-axis representation.
# In order, the parameters are:
# (x, y, z, rotation about X axis, rotation about Y axis, rotation about Z axis)
float64[36] covariance
)msg"},
    {"geometry_msgs/PoseWithCovarianceStamped",
     R"msg(# This expresses an estimated pose with a reference coordinate frame and timestamp

std_msgs/Header header
PoseWithCovariance pose
)msg"},
    {"geometry_msgs/Twist",
     R"msg(# This expresses velocity in free space broken into its linear and angular parts.

Vector3  linear
Vector3  angular
)msg"},
    {"geometry_msgs/TwistWithCovariance",
     R"msg(# This expresses velocity in free space with uncertainty.

Twist twist

# Row-major representation of the 6x6 covariance matrix
# The orientation parameters use a fixed-axis representation.
# In order, the parameters are:
# (x, y, z, rotation about X axis, rotation about Y axis, rotation about Z axis)
float64[36] covariance
)msg"},
    {"geometry_msgs/Transform",
     R"msg(# This represents the transform between two coordinate frames in free space.

Vector3 translation
Quaternion rotation
)msg"},
    {"geometry_msgs/TransformStamped",
     R"msg(# This expresses a transform from coordinate frame header.frame_id
# to the coordinate frame child_frame_id at the time of header.stamp
#
# This message is mostly used by the
# <a href="https://index.ros.org/p/tf2/">tf2</a> package.
# See its documentation for more information.
#
# The child_frame_id is necessary in addition to the frame_id
# in the Header to communicate the full reference for the transform
# in a self contained message.

# The frame id in the header is used as the reference frame of this transform.
std_msgs/Header header

# The frame id of the child frame to which this transform points.
string child_frame_id

# Translation and rotation in 3-dimensions of child_frame_id from header.frame_id.
Transform transform
)msg"},
    {"sensor_msgs/TimeReference",
     R"msg(# Measurement from an external time source not actively synchronized with the system clock.

std_msgs/Header header      # stamp is system time for which measurement was valid
                                  # frame_id is not used

builtin_interfaces/Time time_ref  # corresponding time from this external source
string source                     # (optional) name of time source
)msg"},
    {"sensor_msgs/NavSatFix",
     R"msg(# Navigation Satellite fix for any Global Navigation Satellite System
#
# Specified using the WGS 84 reference ellipsoid

# header.stamp specifies the ROS time for this measurement (the
#        corresponding satellite time may be reported using the
#        sensor_msgs/TimeReference message).
#
# header.frame_id is the frame of reference reported by the satellite
#        receiver, usually the location of the antenna.  This is a
#        Euclidean frame relative to the vehicle, not a reference
#        ellipsoid.
std_msgs/Header header

# Satellite fix status information.
NavSatStatus status

# Latitude [degrees]. Positive is north of equator; negative is south.
float64 latitude

# Longitude [degrees]. Positive is east of prime meridian; negative is west.
float64 longitude

# Altitude [m]. Positive is above the WGS 84 ellipsoid
# (quiet NaN if no altitude is available).
float64 altitude

# Position covariance [m^2] defined relative to a tangential plane
# through the reported position. The components are East, North, and
# Up (ENU), in row-major order.
#
# Beware: this coordinate system exhibits singularities at the poles.
float64[9] position_covariance

# If the covariance of the fix is known, fill it in completely. If the
# GPS receiver provides the variance of each measurement, put them
# along the diagonal. If only Dilution of Precision is available,
# estimate an approximate covariance from that.

uint8 COVARIANCE_TYPE_UNKNOWN = 0
uint8 COVARIANCE_TYPE_APPROXIMATED = 1
uint8 COVARIANCE_TYPE_DIAGONAL_KNOWN = 2
uint8 COVARIANCE_TYPE_KNOWN = 3

uint8 position_covariance_type
)msg"},
    {"sensor_msgs/NavSatStatus",
     R"msg(# Navigation Satellite fix status for any Global Navigation Satellite System.
#
# Whether to output an augmented fix is determined by both the fix
# type and the last time differential corrections were received.  A
# fix is valid when status >= STATUS_FIX.

int8 STATUS_NO_FIX =  -1        # unable to fix position
int8 STATUS_FIX =      0        # unaugmented fix
int8 STATUS_SBAS_FIX = 1        # with satellite-based augmentation
int8 STATUS_GBAS_FIX = 2        # with ground-based augmentation

int8 status

# Bits defining which Global Navigation Satellite System signals were
# used by the receiver.

uint16 SERVICE_GPS =     1
uint16 SERVICE_GLONASS = 2
uint16 SERVICE_COMPASS = 4      # includes BeiDou.
uint16 SERVICE_GALILEO = 8

uint16 service
)msg"},
    {"sensor_msgs/Imu",
     R"msg(# This is a message to hold data from an IMU (Inertial Measurement Unit)
#
# Accelerations should be in m/s^2 (not in g's), and rotational velocity should be in rad/sec
#
# If the covariance of the measurement is known, it should be filled in (if all you know is the
# variance of each measurement, e.g. from the datasheet, just put those along the diagonal)
# A covariance matrix of all zeros will be interpreted as "covariance unknown", and to use the
# data a covariance will have to be assumed or gotten from some other source
#
# If you have no estimate for one of the data elements (e.g. your IMU doesn't produce an
# orientation estimate), please set element 0 of the associated covariance matrix to -1
# If you are interpreting this message, please check for a value of -1 in the first element of each
# covariance matrix, and disregard the associated estimate.

std_msgs/Header header

geometry_msgs/Quaternion orientation
float64[9] orientation_covariance # Row major about x, y, z axes

geometry_msgs/Vector3 angular_velocity
float64[9] angular_velocity_covariance # Row major about x, y, z axes

geometry_msgs/Vector3 linear_acceleration
float64[9] linear_acceleration_covariance # Row major x, y z
)msg"},
    {"nav_msgs/Odometry",
     R"msg(# This represents an estimate of a position and velocity in free space.
# The pose in this message should be specified in the coordinate frame given by header.frame_id
# The twist in this message should be specified in the coordinate frame given by the child_frame_id

# Includes the frame id of the pose parent.
std_msgs/Header header

# Frame id the pose points to. The twist is in this coordinate frame.
string child_frame_id

# Estimated pose that is typically relative to a fixed world frame.
geometry_msgs/PoseWithCovariance pose

# Estimated linear and angular velocity relative to child_frame_id.
geometry_msgs/TwistWithCovariance twist
)msg"},
    {"nav_msgs/Path",
     R"msg(# An array of poses that represents a Path for a robot to follow.

# Indicates the frame_id of the path.
std_msgs/Header header

# Array of poses to follow.
geometry_msgs/PoseStamped[] poses
)msg"},
    {"tf2_msgs/TFMessage",
     R"msg(geometry_msgs/TransformStamped[] transforms
)msg"},
    {"diagnostic_msgs/DiagnosticArray",
     R"msg(# This message is used to send diagnostic information about the state of the robot.
std_msgs/Header header # for timestamp
DiagnosticStatus[] status # an array of components being reported on
)msg"},
    {"diagnostic_msgs/DiagnosticStatus",
     R"msg(# This message holds the status of an individual component of the robot.

# Possible levels of operations.
byte OK=0
byte WARN=1
byte ERROR=2
byte STALE=3

# Level of operation enumerated above.
byte level
# A description of the test/component reporting.
string name
# A description of the status.
string message
# A hardware unique string.
string hardware_id
# An array of values associated with the status.
KeyValue[] values

)msg"},
    {"diagnostic_msgs/KeyValue",
     R"msg(# What to label this value when viewing.
string key
# A value to track over time.
string value
)msg"},
};

}  // namespace

// Finds the .msg text by exact, case-sensitive comparison of the whole name against each entry in
// turn. For example, "geometry_msgs/Point" finds its text, while "geometry_msgs/msg/Point" or
// "Point" finds nothing. Every shipped text is non-empty, so callers can treat an empty result as
// the sign that no text is shipped for that name.
std::string_view ros2_msg_file(std::string_view package_and_type) {
    // find_if stops at the first entry whose name matches. If a name were listed twice, only the
    // earlier text would ever be returned.
    const auto* found = std::find_if(
        std::begin(kMsgFiles), std::end(kMsgFiles),
        [package_and_type](const MsgFile& file) { return file.name == package_and_type; });
    // The default-constructed view has size 0 and stands for "not shipped". Otherwise the text is
    // returned as a view into the table, with no copy made.
    return found == std::end(kMsgFiles) ? std::string_view() : found->text;
}

}  // namespace orvex
