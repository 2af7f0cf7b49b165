#pragma once

// roscpp publishes this system's messages (msg/) as they are: its message traits and serializer
// for each type answer with ros1wire's type names, checksums, definitions and bytes, so that no
// copy into ROS 1's own message classes is made on the way out.

#include <cstdint>

#include <ros/message_traits.h>
#include <ros/serialization.h>
#include <ros/time.h>

#include "msg/capped_path.h"
#include "msg/messages.h"
#include "ros1wire/ros1_serialization.h"
#include "ros1wire/ros1_types.h"

namespace orvex {

inline ros::Time to_ros_time(const msg::Time& time) { return {time.sec, time.nsec}; }
inline msg::Time from_ros_time(const ros::Time& time) { return {time.sec, time.nsec}; }

}  // namespace orvex

// NOLINTBEGIN(cppcoreguidelines-macro-usage): one line per type for roscpp's five traits.
// HeaderTrait is TrueType where the message begins with a std_msgs/Header: roscpp then writes
// each message's sequence number into it, as for its own message classes.
#define ORVEX_ROS1_MESSAGE(Type, HeaderTrait)                                                     \
    namespace ros {                                                                               \
    namespace message_traits {                                                                    \
    template <>                                                                                   \
    struct MD5Sum<Type> {                                                                         \
        static const char* value() { return orvex::ros1wire::ros1_type_info<Type>().md5sum; }     \
        static const char* value(const Type& /*message*/) { return value(); }                     \
    };                                                                                            \
    template <>                                                                                   \
    struct DataType<Type> {                                                                       \
        static const char* value() { return orvex::ros1wire::ros1_type_info<Type>().datatype; }   \
        static const char* value(const Type& /*message*/) { return value(); }                     \
    };                                                                                            \
    template <>                                                                                   \
    struct Definition<Type> {                                                                     \
        static const char* value() { return orvex::ros1wire::ros1_type_info<Type>().definition; } \
        static const char* value(const Type& /*message*/) { return value(); }                     \
    };                                                                                            \
    template <>                                                                                   \
    struct HasHeader<Type> : HeaderTrait {}; /* NOLINT(bugprone-macro-parentheses): a base */     \
    }                                                                                             \
    namespace serialization {                                                                     \
    template <>                                                                                   \
    struct Serializer<Type> {                                                                     \
        template <typename Stream>                                                                \
        static void write(Stream& stream, const Type& message) {                                  \
            /* roscpp sized the stream with serializedLength: write into what is left */          \
            stream.advance(static_cast<std::uint32_t>(                                            \
                orvex::ros1wire::serialize(message, stream.getData(), stream.getLength())));      \
        }                                                                                         \
        static std::uint32_t serializedLength(const Type& message) {                              \
            return orvex::ros1wire::serialized_length(message);                                   \
        }                                                                                         \
    };                                                                                            \
    }                                                                                             \
    }

ORVEX_ROS1_MESSAGE(orvex::msg::UInt8, FalseType)
ORVEX_ROS1_MESSAGE(orvex::msg::UInt16, FalseType)
ORVEX_ROS1_MESSAGE(orvex::msg::Bool, FalseType)
ORVEX_ROS1_MESSAGE(orvex::msg::PointStamped, TrueType)
ORVEX_ROS1_MESSAGE(orvex::msg::Vector3Stamped, TrueType)
ORVEX_ROS1_MESSAGE(orvex::msg::TimeReference, TrueType)
ORVEX_ROS1_MESSAGE(orvex::msg::NavSatFix, TrueType)
ORVEX_ROS1_MESSAGE(orvex::msg::Imu, TrueType)
ORVEX_ROS1_MESSAGE(orvex::msg::PoseWithCovarianceStamped, TrueType)
ORVEX_ROS1_MESSAGE(orvex::msg::Odometry, TrueType)
ORVEX_ROS1_MESSAGE(orvex::msg::CappedPath, TrueType)
ORVEX_ROS1_MESSAGE(orvex::msg::TFMessage, FalseType)
ORVEX_ROS1_MESSAGE(orvex::msg::DiagnosticArray, TrueType)

#undef ORVEX_ROS1_MESSAGE
// NOLINTEND(cppcoreguidelines-macro-usage)
