/*
 * Each message has one write overload, templated on the output. The same code runs over
 * LengthCounter to measure a message and over BufferWriter to fill a buffer, so the length and the
 * bytes come from one description. serialized_length measures, serialize writes into a caller's
 * buffer, and the vector form of serialize chains the two. CappedPath alone has a separate length
 * formula, which must stay in step with its write.
 */
#pragma once

// The ROS 1 wire form of the messages of msg/, as ROS 1 publishers send them and bags and the
// MCAP ros1 profile store them: fields in order, little-endian, with no padding; a string or a
// variable-length array is a uint32 count and its elements; a fixed-length array its elements;
// a time two uint32 (sec, nsec); a bool one byte.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "msg/capped_path.h"
#include "msg/messages.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the ROS 1 serialiser copies numbers as they are in memory: a little-endian host only"
#endif

namespace orvex::ros1wire {

// Counts the bytes a message takes.
class LengthCounter {
public:
    // Only the size counts; the data is never read.
    void bytes(const void* /*data*/, std::size_t size) { length_ += size; }
    template <class T>
    void value(const T& /*value*/) {
        // Adds sizeof(T), matching the sizeof(T) bytes that BufferWriter copies for the same
        // value.
        length_ += sizeof(T);
    }
    std::size_t length() const { return length_; }

private:
    std::size_t length_ = 0;
};

// Writes into a buffer of a known size; throws std::length_error rather than write past it.
class BufferWriter {
public:
    BufferWriter(std::uint8_t* data, std::size_t size) : next_(data), end_(data + size) {}
    void bytes(const void* data, std::size_t size) {
        // Compares against the bytes left rather than forming next_ + size, so no pointer past the
        // end is ever computed.
        if (size > static_cast<std::size_t>(end_ - next_)) {
            throw std::length_error("ROS 1 message longer than its buffer");
        }
        // An empty string or vector may hand over a null pointer, and memcpy with a null pointer
        // is undefined even for zero bytes.
        if (size > 0) {
            std::memcpy(next_, data, size);
            next_ += size;
        }
    }
    template <class T>
    void value(const T& value) {
        // Only arithmetic values are copied raw, so a struct with padding cannot reach the buffer
        // through value().
        static_assert(std::is_arithmetic_v<T>);
        bytes(&value, sizeof(T));
    }
    std::size_t remaining() const { return static_cast<std::size_t>(end_ - next_); }

private:
    std::uint8_t* next_;
    std::uint8_t* end_;
};

template <class Out>
void write_count(Out& out, std::size_t count) {
    // A count of 4294967296 or more throws instead of being truncated into the uint32 prefix.
    if (count > 0xFFFFFFFFULL) {
        throw std::length_error("ROS 1 array or string longer than a uint32 can count");
    }
    out.value(static_cast<std::uint32_t>(count));
}

template <class Out>
void write(Out& out, const std::string& text) {
    write_count(out, text.size());
    out.bytes(text.data(), text.size());
}
template <class Out>
void write(Out& out, const msg::Time& time) {
    out.value(time.sec);
    out.value(time.nsec);
}
template <class Out, std::size_t N>
void write(Out& out, const std::array<double, N>& values) {
    // A fixed-length array has no count prefix: a nine-element array takes 72 bytes.
    out.bytes(values.data(), sizeof(double) * N);
}
template <class Out, class T>
void write(Out& out, const std::vector<T>& elements) {
    write_count(out, elements.size());
    for (const T& element : elements) {
        write(out, element);
    }
}

template <class Out>
void write(Out& out, const msg::Header& header) {
    out.value(header.seq);
    write(out, header.stamp);
    write(out, header.frame_id);
}
template <class Out>
void write(Out& out, const msg::Bool& message) {
    // Written as exactly 0 or 1, whatever the bool holds in memory.
    out.value(static_cast<std::uint8_t>(message.data ? 1 : 0));
}
template <class Out>
void write(Out& out, const msg::UInt8& message) {
    out.value(message.data);
}
template <class Out>
void write(Out& out, const msg::UInt16& message) {
    out.value(message.data);
}
// Point and Vector3: three float64.
template <class Out, class Xyz>
std::enable_if_t<std::is_same_v<Xyz, msg::Point> || std::is_same_v<Xyz, msg::Vector3>> write(
    Out& out, const Xyz& xyz) {
    // The coordinates are copied into a local array, so the 24 bytes are contiguous whatever the
    // struct's layout.
    const double values[] = {xyz.x, xyz.y, xyz.z};
    out.bytes(values, sizeof(values));
}
template <class Out>
void write(Out& out, const msg::Quaternion& quaternion) {
    const double values[] = {quaternion.x, quaternion.y, quaternion.z, quaternion.w};
    out.bytes(values, sizeof(values));
}
template <class Out>
void write(Out& out, const msg::PointStamped& message) {
    write(out, message.header);
    write(out, message.point);
}
template <class Out>
void write(Out& out, const msg::Vector3Stamped& message) {
    write(out, message.header);
    write(out, message.vector);
}
template <class Out>
void write(Out& out, const msg::TimeReference& message) {
    write(out, message.header);
    write(out, message.time_ref);
    write(out, message.source);
}
template <class Out>
void write(Out& out, const msg::NavSatFix& message) {
    write(out, message.header);
    out.value(message.status.status);
    out.value(message.status.service);
    // Latitude, longitude and altitude as 24 contiguous bytes, between the status fields and the
    // covariance.
    const double values[] = {message.latitude, message.longitude, message.altitude};
    out.bytes(values, sizeof(values));
    write(out, message.position_covariance);
    out.value(message.position_covariance_type);
}
template <class Out>
void write(Out& out, const msg::Imu& message) {
    write(out, message.header);
    write(out, message.orientation);
    write(out, message.orientation_covariance);
    write(out, message.angular_velocity);
    write(out, message.angular_velocity_covariance);
    write(out, message.linear_acceleration);
    write(out, message.linear_acceleration_covariance);
}
template <class Out>
void write(Out& out, const msg::Pose& pose) {
    write(out, pose.position);
    write(out, pose.orientation);
}
template <class Out>
void write(Out& out, const msg::PoseStamped& message) {
    write(out, message.header);
    write(out, message.pose);
}
template <class Out>
void write(Out& out, const msg::PoseWithCovarianceStamped& message) {
    write(out, message.header);
    write(out, message.pose.pose);
    write(out, message.pose.covariance);
}
template <class Out>
void write(Out& out, const msg::Odometry& message) {
    write(out, message.header);
    write(out, message.child_frame_id);
    write(out, message.pose.pose);
    write(out, message.pose.covariance);
    // The twist goes out linear part first, then angular part, then its covariance.
    write(out, message.twist.twist.linear);
    write(out, message.twist.twist.angular);
    write(out, message.twist.covariance);
}
template <class Out>
void write(Out& out, const msg::TransformStamped& message) {
    write(out, message.header);
    write(out, message.child_frame_id);
    write(out, message.transform.translation);
    write(out, message.transform.rotation);
}
template <class Out>
void write(Out& out, const msg::TFMessage& message) {
    write(out, message.transforms);
}
template <class Out>
void write(Out& out, const msg::KeyValue& pair) {
    write(out, pair.key);
    write(out, pair.value);
}
template <class Out>
void write(Out& out, const msg::DiagnosticStatus& status) {
    // The level goes out with its own type's size, before the three strings and the key-value
    // list.
    out.value(status.level);
    write(out, status.name);
    write(out, status.message);
    write(out, status.hardware_id);
    write(out, status.values);
}
template <class Out>
void write(Out& out, const msg::DiagnosticArray& message) {
    write(out, message.header);
    write(out, message.status);
}
template <class Out>
void write(Out& out, const msg::Path& path) {
    write(out, path.header);
    write(out, path.poses);
}
// The path as a nav_msgs/Path: every pose a geometry_msgs/PoseStamped with seq 0 and the path's
// frame_id.
template <class Out>
void write(Out& out, const msg::CappedPath& path) {
    write(out, path.header);
    // The count comes first, then the poses, which for_each_piece hands over in contiguous blocks.
    write_count(out, path.poses.size());
    const std::string& frame_id = path.poses.frame_id();
    path.poses.for_each_piece([&out, &frame_id](const msg::PathPose* poses, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            // Each pose gets seq 0 and the path's single frame_id, so every pose has the same
            // length.
            out.value(std::uint32_t{0});
            write(out, poses[i].stamp);
            write(out, frame_id);
            write(out, poses[i].pose);
        }
    });
}

// Bytes of `message` on the wire.
template <class Message>
std::uint32_t serialized_length(const Message& message) {
    LengthCounter counter;
    write(counter, message);
    // length() is a size_t and can exceed what the uint32 result holds.
    if (counter.length() > 0xFFFFFFFFULL) {
        throw std::length_error("ROS 1 message longer than a uint32 can count");
    }
    return static_cast<std::uint32_t>(counter.length());
}

// The path's length without walking its poses: every pose takes the same bytes.
inline std::uint32_t serialized_length(const msg::CappedPath& path) {
    LengthCounter header;
    write(header, path.header);
    // Per pose: 4 bytes of seq, 8 of stamp, a 4-byte string count, the frame_id's bytes, and 7
    // doubles (3 for position, 4 for orientation). With the frame_id "map", that is 4+8+4+3+56 =
    // 75 bytes.
    const std::size_t pose_length = 4 + 8 + 4 + path.poses.frame_id().size() + 7 * sizeof(double);
    // Header bytes, the 4-byte pose count, then the poses: ten 75-byte poses after a header of H
    // bytes give H + 754.
    const std::size_t length = header.length() + 4 + path.poses.size() * pose_length;
    if (length > 0xFFFFFFFFULL) {
        throw std::length_error("ROS 1 message longer than a uint32 can count");
    }
    return static_cast<std::uint32_t>(length);
}

// Writes `message` to `data`, which holds `size` bytes: serialized_length(message) or more.
// Returns the bytes written.
template <class Message>
std::size_t serialize(const Message& message, std::uint8_t* data, std::size_t size) {
    BufferWriter writer(data, size);
    write(writer, message);
    // Bytes used, not the buffer size; a buffer of 100 holding a 60-byte message returns 60.
    return size - writer.remaining();
}

// The message's wire form as a new buffer.
template <class Message>
std::vector<std::uint8_t> serialize(const Message& message) {
    // The buffer is sized exactly to the measured length, so the writer fills it completely.
    std::vector<std::uint8_t> bytes(serialized_length(message));
    serialize(message, bytes.data(), bytes.size());
    return bytes;
}

}  // namespace orvex::ros1wire
