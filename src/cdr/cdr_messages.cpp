/*
 * Turns each message of this system into a ROS 2 CDR payload appended to a byte vector. Every
 * public cdr_serialize hands a lambda to write_payload, which opens a CdrWriter over the vector,
 * runs the lambda to write the body and then finishes the payload. The lambdas build bodies from
 * overloaded write helpers that nest the way the message types do: Pose from Point and Quaternion,
 * Odometry from header, pose and twist. Headers always go through cdr_write, so seq never reaches
 * the wire.
 */
#include "cdr/cdr_messages.h"

#include <stdexcept>
#include <string_view>

namespace orvex {

namespace {

// Runs `body` on a writer over `out` and finishes the payload; on an exception `out` is left as
// it was.
template <typename Body>
std::size_t write_payload(std::vector<std::uint8_t>& out, Body&& body) {
    // Taken before the writer exists, because its constructor already appends the header and grows
    // the vector ahead; resizing back to `start` on a throw drops those bytes too.
    const std::size_t start = out.size();
    try {
        CdrWriter writer(out);
        body(writer);
        // Returns the whole payload size, header included: for UInt8 that is 4 header bytes, 1
        // body byte and 3 padding bytes, 8 in all.
        return writer.finish();
    } catch (...) {
        // Any exception is caught here, whether a length_error from a string or sequence or a
        // failed allocation, and it is rethrown after the trim.
        out.resize(start);
        throw;
    }
}

template <std::size_t N>
void write_f64_array(CdrWriter& writer, const std::array<double, N>& values) {
    // N is known at compile time and no count goes out, since a fixed-size array is written as its
    // elements alone.
    writer.write_f64_array(values.data(), N);
}

// Point, Vector3 and Quaternion are runs of float64 with nothing between them: each part goes
// out as one array.
void write_xyz(CdrWriter& writer, double x, double y, double z) {
    const double values[] = {x, y, z};
    // One aligned_room call covers all three values, so alignment padding can only come before x.
    writer.write_f64_array(values);
}

void write(CdrWriter& writer, const msg::Point& point) {
    write_xyz(writer, point.x, point.y, point.z);
}

void write(CdrWriter& writer, const msg::Vector3& vector) {
    write_xyz(writer, vector.x, vector.y, vector.z);
}

void write(CdrWriter& writer, const msg::Quaternion& quaternion) {
    const double values[] = {quaternion.x, quaternion.y, quaternion.z, quaternion.w};
    writer.write_f64_array(values);
}

void write(CdrWriter& writer, const msg::Pose& pose) {
    write(writer, pose.position);
    write(writer, pose.orientation);
}

void write(CdrWriter& writer, const msg::PoseWithCovariance& pose) {
    write(writer, pose.pose);
    write_f64_array(writer, pose.covariance);
}

void write(CdrWriter& writer, const msg::Twist& twist) {
    write(writer, twist.linear);
    write(writer, twist.angular);
}

void write(CdrWriter& writer, const msg::TwistWithCovariance& twist) {
    write(writer, twist.twist);
    write_f64_array(writer, twist.covariance);
}

void write(CdrWriter& writer, const msg::PoseStamped& pose) {
    cdr_write(writer, pose.header);
    write(writer, pose.pose);
}

void write(CdrWriter& writer, const msg::TransformStamped& transform) {
    cdr_write(writer, transform.header);
    writer.write_string(transform.child_frame_id);
    write(writer, transform.transform.translation);
    write(writer, transform.transform.rotation);
}

void write(CdrWriter& writer, const msg::DiagnosticStatus& status) {
    // The cast keeps the low 8 bits of the level for the octet field.
    writer.write_u8(static_cast<std::uint8_t>(status.level));
    writer.write_string(status.name);
    writer.write_string(status.message);
    writer.write_string(status.hardware_id);
    // KeyValue has no write overload of its own, so each pair is written inline as two strings.
    writer.write_sequence_length(status.values.size());
    for (const auto& value : status.values) {
        writer.write_string(value.key);
        writer.write_string(value.value);
    }
}

template <typename Element>
void write_sequence(CdrWriter& writer, const std::vector<Element>& elements) {
    // The count precedes the elements and throws length_error above 2^32 - 1.
    writer.write_sequence_length(elements.size());
    for (const Element& element : elements) {
        write(writer, element);
    }
}

// builtin_interfaces/Time from the 32 bits of each ROS 1 field (see the header comment on times
// from 2038 on).
void write_time(CdrWriter& writer, std::uint32_t sec, std::uint32_t nsec) {
    writer.write_u32(sec);
    writer.write_u32(nsec);
}

// std_msgs/Header as ROS 2 has it: no seq.
void write_header(CdrWriter& writer, std::uint32_t sec, std::uint32_t nsec,
                  std::string_view frame_id) {
    write_time(writer, sec, nsec);
    writer.write_string(frame_id);
}

}  // namespace

void cdr_write(CdrWriter& writer, const msg::Time& time) {
    write_time(writer, time.sec, time.nsec);
}

void cdr_write(CdrWriter& writer, const msg::Header& header) {
    write_header(writer, header.stamp.sec, header.stamp.nsec, header.frame_id);
}

std::size_t cdr_serialize(const msg::UInt8& message, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) { w.write_u8(message.data); });
}

std::size_t cdr_serialize(const msg::UInt16& message, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) { w.write_u16(message.data); });
}

std::size_t cdr_serialize(const msg::Bool& message, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) { w.write_bool(message.data != 0); });
}

std::size_t cdr_serialize(const msg::PointStamped& message, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) {
        cdr_write(w, message.header);
        // The point aligns to 8 after the header. With frame_id "odom" the body is sec 0..3, nsec
        // 4..7, length 8..11 and "odom" plus NUL 12..16, so 7 zero bytes follow and x starts at
        // 24. With "map" the body ends at 16 and no padding is needed.
        write(w, message.point);
    });
}

std::size_t cdr_serialize(const msg::Vector3Stamped& message, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) {
        cdr_write(w, message.header);
        write(w, message.vector);
    });
}

std::size_t cdr_serialize(const msg::TimeReference& message, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) {
        cdr_write(w, message.header);
        cdr_write(w, message.time_ref);
        w.write_string(message.source);
    });
}

std::size_t cdr_serialize(const msg::NavSatFix& message, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) {
        cdr_write(w, message.header);
        w.write_i8(message.status.status);
        // The u16 aligns to 2, leaving one pad byte after the i8 status. With frame_id "gps"
        // status sits at 16 and service at 18..19, and latitude is padded from 20 to 24.
        w.write_u16(message.status.service);
        w.write_f64(message.latitude);
        w.write_f64(message.longitude);
        w.write_f64(message.altitude);
        write_f64_array(w, message.position_covariance);
        w.write_u8(message.position_covariance_type);
    });
}

std::size_t cdr_serialize(const msg::Imu& message, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) {
        cdr_write(w, message.header);
        write(w, message.orientation);
        write_f64_array(w, message.orientation_covariance);
        write(w, message.angular_velocity);
        write_f64_array(w, message.angular_velocity_covariance);
        write(w, message.linear_acceleration);
        write_f64_array(w, message.linear_acceleration_covariance);
    });
}

std::size_t cdr_serialize(const msg::PoseWithCovarianceStamped& message,
                          std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) {
        cdr_write(w, message.header);
        write(w, message.pose);
    });
}

std::size_t cdr_serialize(const msg::Odometry& message, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) {
        cdr_write(w, message.header);
        // This variable-length string sits between header and pose, so the pose's alignment
        // padding depends on its length.
        w.write_string(message.child_frame_id);
        write(w, message.pose);
        write(w, message.twist);
    });
}

std::size_t cdr_serialize(const msg::Path& message, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) {
        cdr_write(w, message.header);
        // Each element goes through the PoseStamped overload, so every pose carries its own
        // header.
        write_sequence(w, message.poses);
    });
}

std::size_t cdr_serialize(const msg::CappedPath& path, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) {
        cdr_write(w, path.header);
        // The count comes from size() up front, so the pieces together must yield exactly that
        // many poses for the sequence to read back correctly.
        w.write_sequence_length(path.poses.size());
        const std::string& frame_id = path.poses.frame_id();
        // Each call gives a run of consecutive poses. Each pose gets its own stamp but the path's
        // single frame_id, matching a PoseStamped header.
        path.poses.for_each_piece([&w, &frame_id](const msg::PathPose* poses, std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                write_header(w, poses[i].stamp.sec, poses[i].stamp.nsec, frame_id);
                write(w, poses[i].pose);
            }
        });
    });
}

std::size_t cdr_serialize(const msg::TFMessage& message, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) { write_sequence(w, message.transforms); });
}

std::size_t cdr_serialize(const msg::TransformStamped& message, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) {
        // A count of 1 followed by the transform gives the same bytes as a TFMessage holding only
        // this transform.
        w.write_sequence_length(1);
        write(w, message);
    });
}

std::size_t cdr_serialize(const msg::DiagnosticArray& message, std::vector<std::uint8_t>& out) {
    return write_payload(out, [&](CdrWriter& w) {
        cdr_write(w, message.header);
        // Written as a sequence count followed by each status in order.
        write_sequence(w, message.status);
    });
}

}  // namespace orvex
