/*
 * Builds the decoding cases for the ROS 2 CDR encoder tests: populated ROS 1 messages, each
 * serialised by cdr_serialize and paired with the flat map of ROS 2 field values a reader must
 * produce from those bytes. The expected_fields overloads walk a message recursively through the
 * expect helpers, which write one Fields entry per leaf value under a dotted path plus a "#length"
 * entry per array or sequence. make_case ties the type information, the payload and the
 * expectations into one DecodeCase. decode_cases reuses and changes message objects between cases,
 * so each make_case call captures the message as it stands at that moment. CappedPath and
 * TransformStamped are expected as the Path and TFMessage they encode as.
 */
#include "cdr_cases.h"

#include <sstream>

#include "cdr/cdr_messages.h"

namespace orvex::cdr_cases {

// Tokens are split on whitespace, so the grouping spaces in the hand-written layout strings do not
// matter; each token is read as base 16, and stoul throws std::invalid_argument for a token that
// is not hex.
Bytes from_hex(const std::string& hex) {
    Bytes bytes;
    std::istringstream in(hex);
    std::string byte;
    while (in >> byte) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
    }
    return bytes;
}

// Assigning the fields one by one keeps values such as nsec 999999999 or sec 0xFFFFFFFF exactly as
// given, which the edge cases in decode_cases depend on.
msg::Time make_time(std::uint32_t sec, std::uint32_t nsec) {
    msg::Time time;
    time.sec = sec;  // set directly: the constructor would normalise nsec
    time.nsec = nsec;
    return time;
}

// seq is set in the ROS 1 header even though the Header expectations leave it out, so every case
// also checks that the encoder drops it.
msg::Header make_header(std::uint32_t seq, std::uint32_t sec, std::uint32_t nsec,
                        const std::string& frame_id) {
    msg::Header header;
    header.seq = seq;
    header.stamp = make_time(sec, nsec);
    header.frame_id = frame_id;
    return header;
}

// The orientation is deliberately not normalised: only x follows the position and w is given, so
// poses built from different arguments differ field by field, and the decoded values are compared
// exactly.
msg::Pose make_pose(double x, double y, double z, double qw) {
    msg::Pose pose;
    pose.position.x = x;
    pose.position.y = y;
    pose.position.z = z;
    pose.orientation.x = 0.1 * x;
    pose.orientation.y = -0.2;
    pose.orientation.z = 0.3;
    pose.orientation.w = qw;
    return pose;
}

// The translation y follows x (x = 3.25 gives y = -1.0833...), and rotation x is negative zero,
// which compare in the tests tells apart from +0.0 through signbit.
msg::TransformStamped make_transform(const std::string& frame, const std::string& child,
                                     std::uint32_t sec, double x) {
    msg::TransformStamped t;
    t.header = make_header(7, sec, 250000000, frame);
    t.child_frame_id = child;
    t.transform.translation.x = x;
    t.transform.translation.y = -x / 3.0;
    t.transform.translation.z = 1e-9;
    t.transform.rotation.x = -0.0;
    t.transform.rotation.y = 0.5;
    t.transform.rotation.z = -0.5;
    t.transform.rotation.w = 0.7071067811865476;
    return t;
}

namespace {

// ---------------------------------------------------------------------------------------------
// Expected ROS 2 fields of the ROS 1 messages, by the paths the decoding script prints

std::string join(const std::string& prefix, const std::string& name) {
    // An empty prefix yields the bare name, so top-level paths get no leading dot: join("",
    // "header") is "header", and join("header", "stamp") is "header.stamp".
    return prefix.empty() ? name : prefix + "." + name;
}

// The variant alternative picked here (int64, double or string) decides how the test compares the
// decoded text: by exact decimal text, by value, or through JSON quoting.
void expect_int(Fields& f, const std::string& path, std::int64_t value) { f[path] = value; }
void expect_f64(Fields& f, const std::string& path, double value) { f[path] = value; }
void expect_string(Fields& f, const std::string& path, const std::string& value) {
    f[path] = value;
}

// The length entry is appended without a dot ("position_covariance#length"), while the elements
// are joined with one ("position_covariance.0"), so a 9-element array contributes 10 entries.
template <typename Array>
void expect_f64_array(Fields& f, const std::string& path, const Array& values) {
    expect_int(f, path + "#length", static_cast<std::int64_t>(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i) {
        expect_f64(f, join(path, std::to_string(i)), values[i]);
    }
}

void expect(Fields& f, const std::string& path, const msg::Time& time) {
    // builtin_interfaces/Time: the same 32 bits, sec read as int32
    expect_int(f, join(path, "sec"), static_cast<std::int32_t>(time.sec));
    // nsec stays unsigned and is widened to int64 unchanged; only sec is reinterpreted as int32.
    expect_int(f, join(path, "nanosec"), time.nsec);
}

void expect(Fields& f, const std::string& path, const msg::Header& header) {
    expect(f, join(path, "stamp"), header.stamp);  // no seq in ROS 2
    expect_string(f, join(path, "frame_id"), header.frame_id);
}

void expect(Fields& f, const std::string& path, const msg::Point& p) {
    expect_f64(f, join(path, "x"), p.x);
    expect_f64(f, join(path, "y"), p.y);
    expect_f64(f, join(path, "z"), p.z);
}

void expect(Fields& f, const std::string& path, const msg::Vector3& v) {
    expect_f64(f, join(path, "x"), v.x);
    expect_f64(f, join(path, "y"), v.y);
    expect_f64(f, join(path, "z"), v.z);
}

void expect(Fields& f, const std::string& path, const msg::Quaternion& q) {
    expect_f64(f, join(path, "x"), q.x);
    expect_f64(f, join(path, "y"), q.y);
    expect_f64(f, join(path, "z"), q.z);
    expect_f64(f, join(path, "w"), q.w);
}

void expect(Fields& f, const std::string& path, const msg::Pose& pose) {
    expect(f, join(path, "position"), pose.position);
    expect(f, join(path, "orientation"), pose.orientation);
}

void expect(Fields& f, const std::string& path, const msg::PoseStamped& pose) {
    expect(f, join(path, "header"), pose.header);
    expect(f, join(path, "pose"), pose.pose);
}

void expect(Fields& f, const std::string& path, const msg::TransformStamped& t) {
    expect(f, join(path, "header"), t.header);
    expect_string(f, join(path, "child_frame_id"), t.child_frame_id);
    expect(f, join(path, "transform.translation"), t.transform.translation);
    expect(f, join(path, "transform.rotation"), t.transform.rotation);
}

void expect(Fields& f, const std::string& path, const msg::DiagnosticStatus& s) {
    // ROS 1 byte (int8) to ROS 2 byte (octet): the same bits
    expect_int(f, join(path, "level"), static_cast<std::uint8_t>(s.level));
    expect_string(f, join(path, "name"), s.name);
    expect_string(f, join(path, "message"), s.message);
    expect_string(f, join(path, "hardware_id"), s.hardware_id);
    // The values sequence is expanded by hand instead of through expect_sequence because KeyValue
    // has no expect overload; the resulting paths take the same "values#length" and "values.0.key"
    // form.
    expect_int(f, join(path, "values#length"), static_cast<std::int64_t>(s.values.size()));
    for (std::size_t i = 0; i < s.values.size(); ++i) {
        const std::string element = join(join(path, "values"), std::to_string(i));
        expect_string(f, join(element, "key"), s.values[i].key);
        expect_string(f, join(element, "value"), s.values[i].value);
    }
}

// The element overload is chosen by type, so this one template serves PoseStamped,
// TransformStamped and DiagnosticStatus; an empty sequence produces only its "#length" entry, set
// to 0.
template <typename Element>
void expect_sequence(Fields& f, const std::string& path, const std::vector<Element>& elements) {
    expect_int(f, path + "#length", static_cast<std::int64_t>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        expect(f, join(path, std::to_string(i)), elements[i]);
    }
}

// The top-level messages.
Fields expected_fields(const msg::UInt8& m) { return {{"data", std::int64_t{m.data}}}; }
// UInt8 and UInt16 are widened to int64, so 255 and 0xBEEF are expected as the decimal texts "255"
// and "48879".
Fields expected_fields(const msg::UInt16& m) { return {{"data", std::int64_t{m.data}}}; }
// Any non-zero ROS 1 bool (a uint8) is expected as true, matching the encoder writing 0 or 1.
Fields expected_fields(const msg::Bool& m) { return {{"data", m.data != 0}}; }

Fields expected_fields(const msg::PointStamped& m) {
    Fields f;
    expect(f, "header", m.header);
    expect(f, "point", m.point);
    return f;
}

Fields expected_fields(const msg::Vector3Stamped& m) {
    Fields f;
    expect(f, "header", m.header);
    expect(f, "vector", m.vector);
    return f;
}

// time_ref goes through the Time overload, so its sec is read as int32 just like the header stamp.
Fields expected_fields(const msg::TimeReference& m) {
    Fields f;
    expect(f, "header", m.header);
    expect(f, "time_ref", m.time_ref);
    expect_string(f, "source", m.source);
    return f;
}

Fields expected_fields(const msg::NavSatFix& m) {
    Fields f;
    expect(f, "header", m.header);
    // status -1 stays -1 and service 0xFFFF stays 65535 once widened to int64, so the expected
    // values keep the signedness of each field.
    expect_int(f, "status.status", m.status.status);
    expect_int(f, "status.service", m.status.service);
    expect_f64(f, "latitude", m.latitude);
    expect_f64(f, "longitude", m.longitude);
    expect_f64(f, "altitude", m.altitude);
    expect_f64_array(f, "position_covariance", m.position_covariance);
    expect_int(f, "position_covariance_type", m.position_covariance_type);
    return f;
}

Fields expected_fields(const msg::Imu& m) {
    Fields f;
    expect(f, "header", m.header);
    expect(f, "orientation", m.orientation);
    expect_f64_array(f, "orientation_covariance", m.orientation_covariance);
    expect(f, "angular_velocity", m.angular_velocity);
    expect_f64_array(f, "angular_velocity_covariance", m.angular_velocity_covariance);
    expect(f, "linear_acceleration", m.linear_acceleration);
    expect_f64_array(f, "linear_acceleration_covariance", m.linear_acceleration_covariance);
    return f;
}

Fields expected_fields(const msg::PoseWithCovarianceStamped& m) {
    Fields f;
    expect(f, "header", m.header);
    // The paths "pose.pose" and "pose.covariance" mirror the nesting of PoseWithCovariance inside
    // the stamped message.
    expect(f, "pose.pose", m.pose.pose);
    expect_f64_array(f, "pose.covariance", m.pose.covariance);
    return f;
}

Fields expected_fields(const msg::Odometry& m) {
    Fields f;
    expect(f, "header", m.header);
    expect_string(f, "child_frame_id", m.child_frame_id);
    expect(f, "pose.pose", m.pose.pose);
    expect_f64_array(f, "pose.covariance", m.pose.covariance);
    expect(f, "twist.twist.linear", m.twist.twist.linear);
    expect(f, "twist.twist.angular", m.twist.twist.angular);
    expect_f64_array(f, "twist.covariance", m.twist.covariance);
    return f;
}

Fields expected_fields(const msg::Path& m) {
    Fields f;
    expect(f, "header", m.header);
    expect_sequence(f, "poses", m.poses);
    return f;
}

Fields expected_fields(const msg::CappedPath& m) {
    // Reading the ring by index gives exactly the Path whose bytes the CappedPath encoding must
    // reproduce (CdrPath checks that byte for byte), so the expectations are shared with the Path
    // overload.
    msg::Path path;  // the poses as the ring hands them out
    path.header = m.header;
    for (std::size_t i = 0; i < m.poses.size(); ++i) {
        path.poses.push_back(m.poses[i]);
    }
    return expected_fields(path);
}

Fields expected_fields(const msg::TFMessage& m) {
    Fields f;
    expect_sequence(f, "transforms", m.transforms);
    return f;
}

Fields expected_fields(const msg::TransformStamped& m) {
    // A single TransformStamped is published as a TFMessage holding it, so its expectations are
    // "transforms#length" 1 and fields under "transforms.0".
    msg::TFMessage message;
    message.transforms.push_back(m);
    return expected_fields(message);
}

Fields expected_fields(const msg::DiagnosticArray& m) {
    Fields f;
    expect(f, "header", m.header);
    expect_sequence(f, "status", m.status);
    return f;
}

// ---------------------------------------------------------------------------------------------
// Populated messages

template <std::size_t N>
std::array<double, N> ramp(double first, double step) {
    // Value i is first + step * i: ramp<9>(-2.0, 0.75) gives -2.0, -1.25, ..., 4.0, so every
    // element of an array is distinct.
    std::array<double, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
        values[i] = first + step * static_cast<double>(i);
    }
    return values;
}

// c.type points at the shared type information object; the coverage test identifies the case's
// type by that address. The payload starts empty, so the serialised bytes are the entire payload.
template <typename Message>
DecodeCase make_case(const std::string& name, const Message& message) {
    DecodeCase c;
    c.name = name;
    c.type = &ros2_type_info<Message>();
    cdr_serialize(message, c.payload);
    c.expected = expected_fields(message);
    return c;
}

}  // namespace

std::vector<DecodeCase> decode_cases() {
    std::vector<DecodeCase> cases;

    msg::UInt8 u8;
    u8.data = 255;
    // 255 is the top of the uint8 range.
    cases.push_back(make_case("uint8", u8));
    msg::UInt16 u16;
    u16.data = 0xBEEF;
    cases.push_back(make_case("uint16", u16));
    msg::Bool yes;
    yes.data = 1;
    cases.push_back(make_case("bool_true", yes));
    msg::Bool no;
    no.data = 0;
    cases.push_back(make_case("bool_false", no));

    msg::PointStamped point;
    point.header = make_header(12, 1700000000, 123456789, "map");
    // NaN, a negative value and 1e300 in one point exercise the double comparison, where NaN must
    // equal NaN.
    point.point.x = kNaN;
    point.point.y = -1.5;
    point.point.z = 1e300;
    cases.push_back(make_case("point_stamped", point));
    // sec beyond int32: the same bits, read as -1 in ROS 2
    point.header = make_header(0, 0xFFFFFFFFu, 999999999, "world");
    // Negative zero and both infinities follow the all-ones sec, checking that these special
    // doubles pass through unchanged.
    point.point.x = -0.0;
    point.point.y = kInf;
    point.point.z = -kInf;
    cases.push_back(make_case("point_stamped_sec_beyond_int32", point));

    msg::Vector3Stamped vector;
    // The empty frame_id is encoded as a length of 1 followed by a NUL, after which the doubles
    // have to realign to 8.
    vector.header = make_header(3, 604800, 1, "");
    vector.vector.x = -9.80665;
    vector.vector.y = 4.9e-324;  // smallest subnormal
    vector.vector.z = -1.7976931348623157e308;
    cases.push_back(make_case("vector3_stamped_empty_frame", vector));

    msg::TimeReference reference;
    reference.header = make_header(5, 1600000000, 5000, "base_link");
    reference.time_ref = make_time(345600, 500000000);
    reference.source = "orvex tow";
    cases.push_back(make_case("time_reference", reference));
    // The same message, now with an empty source and a two-character frame_id, which moves the
    // alignment gap after the string.
    reference.source.clear();
    reference.header.frame_id = "ab";
    cases.push_back(make_case("time_reference_empty_source", reference));

    msg::NavSatFix fix;
    fix.header = make_header(8, 1650000000, 42, "gnss_antenna");
    // status -1 is negative in the int8 field, and service 0xFFFF sets every bit of the uint16
    // field.
    fix.status.status = -1;
    fix.status.service = 0xFFFF;
    fix.latitude = 47.376887;
    fix.longitude = -122.419416;
    fix.altitude = kNaN;
    fix.position_covariance = ramp<9>(-2.0, 0.75);
    fix.position_covariance_type = 2;
    cases.push_back(make_case("nav_sat_fix", fix));
    // A one-character frame_id changes the padding between the header and the status fields
    // compared with "gnss_antenna".
    fix.header.frame_id = "x";
    fix.status.status = 2;
    fix.status.service = 1 | 8;
    fix.position_covariance_type = 3;
    cases.push_back(make_case("nav_sat_fix_short_frame", fix));

    msg::Imu imu;
    imu.header = make_header(9, 1650000001, 999999999, "imu_link");
    imu.orientation.x = 0.0;
    imu.orientation.y = -0.38268343236508984;
    imu.orientation.z = 0.0;
    imu.orientation.w = 0.9238795325112867;
    imu.orientation_covariance = ramp<9>(0.01, 0.001);
    imu.orientation_covariance[0] = -1.0;  // "orientation unknown" in ROS
    imu.angular_velocity.x = -0.25;
    imu.angular_velocity.y = kNaN;
    imu.angular_velocity.z = 3.0;
    imu.angular_velocity_covariance = ramp<9>(-4.0, 1.0);
    imu.linear_acceleration.x = 0.1;
    imu.linear_acceleration.y = -0.2;
    imu.linear_acceleration.z = 9.81;
    imu.linear_acceleration_covariance = ramp<9>(1e-6, -2e-7);
    cases.push_back(make_case("imu", imu));

    msg::PoseWithCovarianceStamped pose;
    pose.header = make_header(10, 1650000002, 0, "map_enu");
    // A NaN z inside the 36-element covariance case checks NaN within a nested pose.
    pose.pose.pose = make_pose(-12.5, 400.25, kNaN, 1.0);
    pose.pose.covariance = ramp<36>(-3.0, 0.5);
    cases.push_back(make_case("pose_with_covariance_stamped", pose));

    msg::Odometry odom;
    odom.header = make_header(11, 1650000003, 7, "odom");
    odom.child_frame_id = "base_link";
    odom.pose.pose = make_pose(1.0, -2.0, 3.0, -1.0);
    odom.pose.covariance = ramp<36>(0.0, -0.125);
    odom.twist.twist.linear.x = 5.5;
    odom.twist.twist.linear.y = -0.0;
    odom.twist.twist.linear.z = kInf;
    odom.twist.twist.angular.x = -1e-3;
    odom.twist.twist.angular.y = 2e-3;
    odom.twist.twist.angular.z = kNaN;
    odom.twist.covariance = ramp<36>(100.0, -3.0);
    cases.push_back(make_case("odometry", odom));
    // The same odometry with an empty child_frame_id, which shifts every later field.
    odom.child_frame_id.clear();
    cases.push_back(make_case("odometry_empty_child_frame", odom));

    msg::Path path;
    path.header = make_header(13, 1650000004, 5, "map_enu");
    // This case is serialised before any pose is added, so it checks the empty sequence.
    cases.push_back(make_case("path_empty", path));
    // The frame names, with their NULs, take 2, 5, 8 and 1 bytes, so consecutive poses start after
    // different alignment gaps.
    const char* frames[] = {"a", "odom", "map_enu", ""};
    for (int i = 0; i < 4; ++i) {
        msg::PoseStamped stamped;
        stamped.header =
            make_header(100 + i, 1650000000 + i, 1000 * i, frames[i]);  // NOLINT: index in range
        // Only the third pose gets a NaN z; the others hold 0.25.
        stamped.pose = make_pose(i * 1.5, -i * 2.0, i == 2 ? kNaN : 0.25, 0.5);
        path.poses.push_back(stamped);
    }
    cases.push_back(make_case("path_four_poses", path));

    // /path as the pose stage holds it: a ring of poses that has wrapped.
    msg::CappedPath capped{make_header(14, 1650000005, 6, "map_enu"), msg::PathPoses("map_enu", 3)};
    for (int i = 0; i < 5; ++i) {
        capped.poses.push_back(make_time(1650000010 + i, 123 * i),
                               make_pose(-i * 0.5, i * 10.0, i == 3 ? -kInf : i, -0.5));
    }
    cases.push_back(make_case("capped_path_wrapped", capped));

    msg::TFMessage tf;
    // This case is serialised before any transform is added, so it checks an empty transforms
    // sequence.
    cases.push_back(make_case("tf_message_empty", tf));
    tf.transforms.push_back(make_transform("map", "base_link", 1650000006, 3.25));
    tf.transforms.push_back(make_transform("world", "gnss", 1650000007, -8.0));
    cases.push_back(make_case("tf_message_two", tf));
    // A lone TransformStamped, with negative zero translation, encoded as a one-element TFMessage.
    cases.push_back(
        make_case("transform_stamped_as_tf", make_transform("map", "base_link", 12, -0.0)));

    msg::DiagnosticArray diagnostics;
    diagnostics.header = make_header(15, 1650000008, 9, "");
    // This case is serialised before any status is added, so it checks an empty status sequence.
    cases.push_back(make_case("diagnostic_array_empty", diagnostics));
    msg::DiagnosticStatus ok;
    ok.level = msg::DiagnosticStatus::kOk;
    ok.name = "orvex_ros_adapter: fusion host";
    ok.message = "connected";
    ok.hardware_id = "127.0.0.1:8001";
    diagnostics.status.push_back(ok);
    msg::DiagnosticStatus stale;
    stale.level = msg::DiagnosticStatus::kStale;
    stale.name = "n";
    stale.message = "";
    stale.hardware_id = "hw1";
    // The pairs include an empty key and value and a value with quotes and a tab, which exercise
    // the JSON escaping the test applies before comparing strings.
    const char* pairs[][2] = {{"solutions received", "12345"}, {"", ""}, {"k", "v\"quoted\"\t"}};
    for (const auto& kv : pairs) {
        msg::KeyValue pair;
        pair.key = kv[0];
        pair.value = kv[1];
        stale.values.push_back(pair);
    }
    diagnostics.status.push_back(stale);
    msg::DiagnosticStatus odd;
    odd.level = -1;  // not a ROS level; shows the bits carry over as the octet 255
    // The name holds non-ASCII UTF-8 bytes; json_quote in the test copies bytes of 0x80 and above
    // unchanged, so the reader's text must keep them as they are.
    odd.name = "éèx";
    diagnostics.status.push_back(odd);
    cases.push_back(make_case("diagnostic_array", diagnostics));
    return cases;
}

}  // namespace orvex::cdr_cases
