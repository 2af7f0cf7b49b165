/*
 * Holds one fixed ROS 1 type description for each message type the program sends, and hands each
 * one out by reference through the explicit specializations of ros1_type_info that the header
 * declares. Every description is a constant aggregate with static storage in an anonymous
 * namespace, so the returned references stay valid for the whole run, and there is no state to set
 * up and no order of calls to keep. Each definition string holds the message's own text first,
 * then one section for every nested type it reaches. Each section opens with a line of '='
 * characters and a "MSG: package/Type" line.
 */
#include "ros1wire/ros1_types.h"

// The type names, MD5 sums and full definitions below are those ROS 1 (Noetic) generates for
// its standard messages; a test compares them with ROS 1's own where ROS 1 is installed.

namespace orvex::ros1wire {
namespace {

// The fields are, in order: datatype, md5sum, has_header and definition. The msgdef raw-string
// delimiter keeps every byte between the parentheses, including the newline before the closing
// delimiter, so every definition ends in '\n'. Editing a comment line, a space or a blank line in
// any of these texts changes the bytes a peer receives. has_header is false here because the only
// field is a uint8.
const Ros1TypeInfo kUInt8{"std_msgs/UInt8", "7c8164229e7d2c17eb95e9231617fdee", false,
                          R"msgdef(uint8 data
)msgdef"};

// Same shape as kUInt8 with only the field type changed. A definition with no nested types has no
// separator sections at all.
const Ros1TypeInfo kUInt16{"std_msgs/UInt16", "1df79edf208b629fe6b81923a544552d", false,
                           R"msgdef(uint16 data
)msgdef"};

// A single bool field, so has_header is false and the definition is one line with no sections.
const Ros1TypeInfo kBool{"std_msgs/Bool", "8b94c1b53db61fb6aed406028ad6332a", false,
                         R"msgdef(bool data
)msgdef"};

// This is the first entry with has_header true, because its first field is Header. The top text
// names its nested types without a package (Header, Point). Each one then appears in full below a
// separator under its qualified name, std_msgs/Header and geometry_msgs/Point. The Header section
// keeps trailing spaces on some comment lines; the raw string preserves them as written.
const Ros1TypeInfo kPointStamped{
    "geometry_msgs/PointStamped", "c63aecb41bfdfd6b7e1fac37c7cbe7bf", true,
    R"msgdef(# This represents a Point with reference coordinate frame and timestamp
Header header
Point point

================================================================================
MSG: std_msgs/Header
# Standard metadata for higher-level stamped data types.
# This is generally used to communicate timestamped data 
# in a particular coordinate frame.
# 
# sequence ID: consecutively increasing ID 
uint32 seq
#Two-integer timestamp that is expressed as:
# * stamp.sec: seconds (stamp_secs) since epoch (in Python the variable is called 'secs')
# * stamp.nsec: nanoseconds since stamp_secs (in Python the variable is called 'nsecs')
# time-handling sugar is provided by the client library
time stamp
#Frame this data is associated with
string frame_id

================================================================================
MSG: geometry_msgs/Point
# This contains the position of a point in free space
float64 x
float64 y
float64 z
)msgdef"};

// Same layout as kPointStamped, with a Vector3 field named vector in place of the Point. Only the
// type name, checksum, top comment and second section differ.
const Ros1TypeInfo kVector3Stamped{
    "geometry_msgs/Vector3Stamped", "7b324c7325e683bf02a9b14b01090ec7", true,
    R"msgdef(# This represents a Vector3 with reference coordinate frame and timestamp
Header header
Vector3 vector

================================================================================
MSG: std_msgs/Header
# Standard metadata for higher-level stamped data types.
# This is generally used to communicate timestamped data 
# in a particular coordinate frame.
# 
# sequence ID: consecutively increasing ID 
uint32 seq
#Two-integer timestamp that is expressed as:
# * stamp.sec: seconds (stamp_secs) since epoch (in Python the variable is called 'secs')
# * stamp.nsec: nanoseconds since stamp_secs (in Python the variable is called 'nsecs')
# time-handling sugar is provided by the client library
time stamp
#Frame this data is associated with
string frame_id

================================================================================
MSG: geometry_msgs/Vector3
# This represents a vector in free space. 
# It is only meant to represent a direction. Therefore, it does not
# make sense to apply a translation to it (e.g., when applying a 
# generic rigid transformation to a Vector3, tf2 will only apply the
# rotation). If you want your data to be translatable too, use the
# geometry_msgs/Point message instead.

float64 x
float64 y
float64 z
)msgdef"};

// Header is the only nested type that gets a section. time is a ROS 1 built-in, so time_ref adds
// no section, and neither does the string source. The comments placed after fields on the same
// line are part of the definition text, like whole-line comments.
const Ros1TypeInfo kTimeReference{
    "sensor_msgs/TimeReference", "fded64a0265108ba86c3d38fb11c0c16", true,
    R"msgdef(# Measurement from an external time source not actively synchronized with the system clock.

Header header    # stamp is system time for which measurement was valid
                 # frame_id is not used 

time   time_ref  # corresponding time from this external source
string source    # (optional) name of time source

================================================================================
MSG: std_msgs/Header
# Standard metadata for higher-level stamped data types.
# This is generally used to communicate timestamped data 
# in a particular coordinate frame.
# 
# sequence ID: consecutively increasing ID 
uint32 seq
#Two-integer timestamp that is expressed as:
# * stamp.sec: seconds (stamp_secs) since epoch (in Python the variable is called 'secs')
# * stamp.nsec: nanoseconds since stamp_secs (in Python the variable is called 'nsecs')
# time-handling sugar is provided by the client library
time stamp
#Frame this data is associated with
string frame_id
)msgdef"};

// Lines such as "uint8 COVARIANCE_TYPE_UNKNOWN = 0" declare constants: they are part of the
// definition text but take no bytes in a ROS 1 serialized message. float64[9] is a fixed-size
// array, which ROS 1 serializes as nine doubles with no length prefix. Sections follow the order
// of first use: Header, then NavSatStatus, which carries its own constants, including the negative
// int8 STATUS_NO_FIX.
const Ros1TypeInfo kNavSatFix{
    "sensor_msgs/NavSatFix", "2d3a8cd499b9b4a0249fb98fd05cfa48", true,
    R"msgdef(# Navigation Satellite fix for any Global Navigation Satellite System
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
Header header

# satellite fix status information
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

================================================================================
MSG: std_msgs/Header
# Standard metadata for higher-level stamped data types.
# This is generally used to communicate timestamped data 
# in a particular coordinate frame.
# 
# sequence ID: consecutively increasing ID 
uint32 seq
#Two-integer timestamp that is expressed as:
# * stamp.sec: seconds (stamp_secs) since epoch (in Python the variable is called 'secs')
# * stamp.nsec: nanoseconds since stamp_secs (in Python the variable is called 'nsecs')
# time-handling sugar is provided by the client library
time stamp
#Frame this data is associated with
string frame_id

================================================================================
MSG: sensor_msgs/NavSatStatus
# Navigation Satellite fix status for any Global Navigation Satellite System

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
)msgdef"};

// After the Header come three groups, each a quaternion or vector followed by a float64[9]
// covariance. Fields here use qualified names such as geometry_msgs/Quaternion, whereas
// kPointStamped uses short names; each text keeps its own spelling. Vector3 is used twice but has
// only one section.
const Ros1TypeInfo kImu{
    "sensor_msgs/Imu", "6a62c6daae103f4ff57a132d6f95cec2", true,
    R"msgdef(# This is a message to hold data from an IMU (Inertial Measurement Unit)
#
# Accelerations should be in m/s^2 (not in g's), and rotational velocity should be in rad/sec
#
# If the covariance of the measurement is known, it should be filled in (if all you know is the 
# variance of each measurement, e.g. from the datasheet, just put those along the diagonal)
# A covariance matrix of all zeros will be interpreted as "covariance unknown", and to use the
# data a covariance will have to be assumed or gotten from some other source
#
# If you have no estimate for one of the data elements (e.g. your IMU doesn't produce an orientation 
# estimate), please set element 0 of the associated covariance matrix to -1
# If you are interpreting this message, please check for a value of -1 in the first element of each 
# covariance matrix, and disregard the associated estimate.

Header header

geometry_msgs/Quaternion orientation
float64[9] orientation_covariance # Row major about x, y, z axes

geometry_msgs/Vector3 angular_velocity
float64[9] angular_velocity_covariance # Row major about x, y, z axes

geometry_msgs/Vector3 linear_acceleration
float64[9] linear_acceleration_covariance # Row major x, y z 

================================================================================
MSG: std_msgs/Header
# Standard metadata for higher-level stamped data types.
# This is generally used to communicate timestamped data 
# in a particular coordinate frame.
# 
# sequence ID: consecutively increasing ID 
uint32 seq
#Two-integer timestamp that is expressed as:
# * stamp.sec: seconds (stamp_secs) since epoch (in Python the variable is called 'secs')
# * stamp.nsec: nanoseconds since stamp_secs (in Python the variable is called 'nsecs')
# time-handling sugar is provided by the client library
time stamp
#Frame this data is associated with
string frame_id

================================================================================
MSG: geometry_msgs/Quaternion
# This represents an orientation in free space in quaternion form.

float64 x
float64 y
float64 z
float64 w

================================================================================
MSG: geometry_msgs/Vector3
# This represents a vector in free space. 
# It is only meant to represent a direction. Therefore, it does not
# make sense to apply a translation to it (e.g., when applying a 
# generic rigid transformation to a Vector3, tf2 will only apply the
# rotation). If you want your data to be translatable too, use the
# geometry_msgs/Point message instead.

float64 x
float64 y
float64 z
)msgdef"};

// Nesting goes several levels deep: PoseWithCovariance holds a Pose, which holds a Point and a
// Quaternion. Each type reached at any depth gets one section, listed once, in the order given
// here. float64[36] is the 6x6 covariance in row-major order as a fixed array.
const Ros1TypeInfo kPoseWithCovarianceStamped{
    "geometry_msgs/PoseWithCovarianceStamped", "953b798c0f514ff060a53a3498ce6246", true,
    R"msgdef(# This expresses an estimated pose with a reference coordinate frame and timestamp

Header header
PoseWithCovariance pose

================================================================================
MSG: std_msgs/Header
# Standard metadata for higher-level stamped data types.
# This is generally used to communicate timestamped data 
# in a particular coordinate frame.
# 
# sequence ID: consecutively increasing ID 
uint32 seq
#Two-integer timestamp that is expressed as:
# * stamp.sec: seconds (stamp_secs) since epoch (in Python the variable is called 'secs')
# * stamp.nsec: nanoseconds since stamp_secs (in Python the variable is called 'nsecs')
# time-handling sugar is provided by the client library
time stamp
#Frame this data is associated with
string frame_id

================================================================================
MSG: geometry_msgs/PoseWithCovariance
# This represents a pose in free space with uncertainty.

Pose pose

# Row-major representation of the 6x6 covariance matrix
# The orientation parameters use a fixed-axis representation.
# In order, the parameters are:
# (x, y, z, rotation about X axis, rotation about Y axis, rotation about Z axis)
float64[36] covariance

================================================================================
MSG: geometry_msgs/Pose
# A representation of pose in free space, composed of position and orientation. 
Point position
Quaternion orientation

================================================================================
MSG: geometry_msgs/Point
# This contains the position of a point in free space
float64 x
float64 y
float64 z

================================================================================
MSG: geometry_msgs/Quaternion
# This represents an orientation in free space in quaternion form.

float64 x
float64 y
float64 z
float64 w
)msgdef"};

// This is the largest entry. After the Header come a string child_frame_id and two
// covariance-carrying groups. Its sections cover eight types: Header, PoseWithCovariance, Pose,
// Point, Quaternion, TwistWithCovariance, Twist and Vector3. Point and Vector3 have identical
// fields but remain separate sections because they are distinct named types.
const Ros1TypeInfo kOdometry{
    "nav_msgs/Odometry", "cd5e73d190d741a2f92e81eda573aca7", true,
    R"msgdef(# This represents an estimate of a position and velocity in free space.  
# The pose in this message should be specified in the coordinate frame given by header.frame_id.
# The twist in this message should be specified in the coordinate frame given by the child_frame_id
Header header
string child_frame_id
geometry_msgs/PoseWithCovariance pose
geometry_msgs/TwistWithCovariance twist

================================================================================
MSG: std_msgs/Header
# Standard metadata for higher-level stamped data types.
# This is generally used to communicate timestamped data 
# in a particular coordinate frame.
# 
# sequence ID: consecutively increasing ID 
uint32 seq
#Two-integer timestamp that is expressed as:
# * stamp.sec: seconds (stamp_secs) since epoch (in Python the variable is called 'secs')
# * stamp.nsec: nanoseconds since stamp_secs (in Python the variable is called 'nsecs')
# time-handling sugar is provided by the client library
time stamp
#Frame this data is associated with
string frame_id

================================================================================
MSG: geometry_msgs/PoseWithCovariance
# This represents a pose in free space with uncertainty.

Pose pose

# Row-major representation of the 6x6 covariance matrix
# The orientation parameters use a fixed-axis representation.
# In order, the parameters are:
# (x, y, z, rotation about X axis, rotation about Y axis, rotation about Z axis)
float64[36] covariance

================================================================================
MSG: geometry_msgs/Pose
# A representation of pose in free space, composed of position and orientation. 
Point position
Quaternion orientation

================================================================================
MSG: geometry_msgs/Point
# This contains the position of a point in free space
float64 x
float64 y
float64 z

================================================================================
MSG: geometry_msgs/Quaternion
# This represents an orientation in free space in quaternion form.

float64 x
float64 y
float64 z
float64 w

================================================================================
MSG: geometry_msgs/TwistWithCovariance
# This expresses velocity in free space with uncertainty.

Twist twist

# Row-major representation of the 6x6 covariance matrix
# The orientation parameters use a fixed-axis representation.
# In order, the parameters are:
# (x, y, z, rotation about X axis, rotation about Y axis, rotation about Z axis)
float64[36] covariance

================================================================================
MSG: geometry_msgs/Twist
# This expresses velocity in free space broken into its linear and angular parts.
Vector3  linear
Vector3  angular

================================================================================
MSG: geometry_msgs/Vector3
# This represents a vector in free space. 
# It is only meant to represent a direction. Therefore, it does not
# make sense to apply a translation to it (e.g., when applying a 
# generic rigid transformation to a Vector3, tf2 will only apply the
# rotation). If you want your data to be translatable too, use the
# geometry_msgs/Point message instead.

float64 x
float64 y
float64 z
)msgdef"};

// The entry is named nav_msgs/Path and is returned for msg::CappedPath below. poses is declared as
// an unbounded array, which ROS 1 writes as a uint32 count followed by the elements. Any limit on
// length is therefore invisible in the name, checksum and text. Each PoseStamped element carries
// its own Header, yet the std_msgs/Header section appears only once.
const Ros1TypeInfo kPath{"nav_msgs/Path", "6227e2b7e9cce15051f669a5e197bbf7", true,
                         R"msgdef(#An array of poses that represents a Path for a robot to follow
Header header
geometry_msgs/PoseStamped[] poses

================================================================================
MSG: std_msgs/Header
# Standard metadata for higher-level stamped data types.
# This is generally used to communicate timestamped data 
# in a particular coordinate frame.
# 
# sequence ID: consecutively increasing ID 
uint32 seq
#Two-integer timestamp that is expressed as:
# * stamp.sec: seconds (stamp_secs) since epoch (in Python the variable is called 'secs')
# * stamp.nsec: nanoseconds since stamp_secs (in Python the variable is called 'nsecs')
# time-handling sugar is provided by the client library
time stamp
#Frame this data is associated with
string frame_id

================================================================================
MSG: geometry_msgs/PoseStamped
# A Pose with reference coordinate frame and timestamp
Header header
Pose pose

================================================================================
MSG: geometry_msgs/Pose
# A representation of pose in free space, composed of position and orientation. 
Point position
Quaternion orientation

================================================================================
MSG: geometry_msgs/Point
# This contains the position of a point in free space
float64 x
float64 y
float64 z

================================================================================
MSG: geometry_msgs/Quaternion
# This represents an orientation in free space in quaternion form.

float64 x
float64 y
float64 z
float64 w
)msgdef"};

// has_header is false because the first field is an array of TransformStamped rather than a
// Header, even though every element holds one. The sections run TransformStamped, Header,
// Transform, Vector3, Quaternion, following first use in the text.
const Ros1TypeInfo kTfMessage{"tf2_msgs/TFMessage", "94810edda583a504dfda3829e70d7eec", false,
                              R"msgdef(geometry_msgs/TransformStamped[] transforms

================================================================================
MSG: geometry_msgs/TransformStamped
# This expresses a transform from coordinate frame header.frame_id
# to the coordinate frame child_frame_id
#
# This message is mostly used by the 
# <a href="http://wiki.ros.org/tf">tf</a> package. 
# See its documentation for more information.

Header header
string child_frame_id # the frame id of the child frame
Transform transform

================================================================================
MSG: std_msgs/Header
# Standard metadata for higher-level stamped data types.
# This is generally used to communicate timestamped data 
# in a particular coordinate frame.
# 
# sequence ID: consecutively increasing ID 
uint32 seq
#Two-integer timestamp that is expressed as:
# * stamp.sec: seconds (stamp_secs) since epoch (in Python the variable is called 'secs')
# * stamp.nsec: nanoseconds since stamp_secs (in Python the variable is called 'nsecs')
# time-handling sugar is provided by the client library
time stamp
#Frame this data is associated with
string frame_id

================================================================================
MSG: geometry_msgs/Transform
# This represents the transform between two coordinate frames in free space.

Vector3 translation
Quaternion rotation

================================================================================
MSG: geometry_msgs/Vector3
# This represents a vector in free space. 
# It is only meant to represent a direction. Therefore, it does not
# make sense to apply a translation to it (e.g., when applying a 
# generic rigid transformation to a Vector3, tf2 will only apply the
# rotation). If you want your data to be translatable too, use the
# geometry_msgs/Point message instead.

float64 x
float64 y
float64 z
================================================================================
MSG: geometry_msgs/Quaternion
# This represents an orientation in free space in quaternion form.

float64 x
float64 y
float64 z
float64 w
)msgdef"};

// Arrays nest two deep: each DiagnosticStatus in status holds its own KeyValue[] values. The byte
// constants OK to STALE take no space, so level is the only byte field in a serialized status.
// Comments after the fields stay in the text, as they do in kTimeReference.
const Ros1TypeInfo kDiagnosticArray{
    "diagnostic_msgs/DiagnosticArray", "60810da900de1dd6ddd437c3503511da", true,
    R"msgdef(# This message is used to send diagnostic information about the state of the robot
Header header #for timestamp
DiagnosticStatus[] status # an array of components being reported on
================================================================================
MSG: std_msgs/Header
# Standard metadata for higher-level stamped data types.
# This is generally used to communicate timestamped data 
# in a particular coordinate frame.
# 
# sequence ID: consecutively increasing ID 
uint32 seq
#Two-integer timestamp that is expressed as:
# * stamp.sec: seconds (stamp_secs) since epoch (in Python the variable is called 'secs')
# * stamp.nsec: nanoseconds since stamp_secs (in Python the variable is called 'nsecs')
# time-handling sugar is provided by the client library
time stamp
#Frame this data is associated with
string frame_id

================================================================================
MSG: diagnostic_msgs/DiagnosticStatus
# This message holds the status of an individual component of the robot.
# 

# Possible levels of operations
byte OK=0
byte WARN=1
byte ERROR=2
byte STALE=3

byte level # level of operation enumerated above 
string name # a description of the test/component reporting
string message # a description of the status
string hardware_id # a hardware unique string
KeyValue[] values # an array of values associated with the status


================================================================================
MSG: diagnostic_msgs/KeyValue
string key # what to label this value when viewing
string value # a value to track over time
)msgdef"};

}  // namespace

// Each specialization returns a reference to one of the constants above, so every call for a type
// yields the same object at the same address. The header declares these specializations, so other
// files compile against the declarations and link to these definitions.
template <>
const Ros1TypeInfo& ros1_type_info<msg::UInt8>() {
    return kUInt8;
}

// Returns kUInt16; nothing is built per call.
template <>
const Ros1TypeInfo& ros1_type_info<msg::UInt16>() {
    return kUInt16;
}

// Returns kBool; nothing is built per call.
template <>
const Ros1TypeInfo& ros1_type_info<msg::Bool>() {
    return kBool;
}

// Returns kPointStamped, the first type whose flag reports a leading Header.
template <>
const Ros1TypeInfo& ros1_type_info<msg::PointStamped>() {
    return kPointStamped;
}

// Returns kVector3Stamped, which has a leading Header like kPointStamped.
template <>
const Ros1TypeInfo& ros1_type_info<msg::Vector3Stamped>() {
    return kVector3Stamped;
}

// Returns kTimeReference, which has a leading Header.
template <>
const Ros1TypeInfo& ros1_type_info<msg::TimeReference>() {
    return kTimeReference;
}

// Returns kNavSatFix, whose text carries constants from two types.
template <>
const Ros1TypeInfo& ros1_type_info<msg::NavSatFix>() {
    return kNavSatFix;
}

// Returns kImu, which has a leading Header and three fixed covariance arrays.
template <>
const Ros1TypeInfo& ros1_type_info<msg::Imu>() {
    return kImu;
}

// Returns kPoseWithCovarianceStamped with its five sections.
template <>
const Ros1TypeInfo& ros1_type_info<msg::PoseWithCovarianceStamped>() {
    return kPoseWithCovarianceStamped;
}

// Returns kOdometry, the entry with eight sections.
template <>
const Ros1TypeInfo& ros1_type_info<msg::Odometry>() {
    return kOdometry;
}

// msg::CappedPath maps to the nav_msgs/Path entry, so a ROS 1 peer sees an ordinary Path, with
// nothing in the name, checksum or definition showing any cap.
template <>
const Ros1TypeInfo& ros1_type_info<msg::CappedPath>() {
    return kPath;
}

// The entry returned here reports has_header false, although each transform in the array carries a
// Header.
template <>
const Ros1TypeInfo& ros1_type_info<msg::TFMessage>() {
    return kTfMessage;
}

// Returns kDiagnosticArray, whose status array nests KeyValue arrays.
template <>
const Ros1TypeInfo& ros1_type_info<msg::DiagnosticArray>() {
    return kDiagnosticArray;
}

}  // namespace orvex::ros1wire
