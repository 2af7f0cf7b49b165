#pragma once

#include <nav_msgs/Path.h>
#include <ros/message_traits.h>
#include <ros/serialization.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvex::bench {

// A nav_msgs/Path on the wire made of the first `count` poses of a prebuilt list: the reference
// program sends a path as long as the node's without building one.
struct PathView {
    const std_msgs::Header* header = nullptr;
    const std::vector<geometry_msgs::PoseStamped>* poses = nullptr;
    std::size_t count = 0;
};

}  // namespace orvex::bench

namespace ros {
namespace message_traits {

template <>
struct MD5Sum<orvex::bench::PathView> {
    static const char* value() { return MD5Sum<nav_msgs::Path>::value(); }
    static const char* value(const orvex::bench::PathView& /*view*/) { return value(); }
};

template <>
struct DataType<orvex::bench::PathView> {
    static const char* value() { return DataType<nav_msgs::Path>::value(); }
    static const char* value(const orvex::bench::PathView& /*view*/) { return value(); }
};

template <>
struct Definition<orvex::bench::PathView> {
    static const char* value() { return Definition<nav_msgs::Path>::value(); }
    static const char* value(const orvex::bench::PathView& /*view*/) { return value(); }
};

}  // namespace message_traits

namespace serialization {

template <>
struct Serializer<orvex::bench::PathView> {
    template <typename Stream>
    static void write(Stream& stream, const orvex::bench::PathView& view) {
        stream.next(*view.header);
        stream.next(static_cast<std::uint32_t>(view.count));
        for (std::size_t i = 0; i < view.count; ++i) {
            stream.next((*view.poses)[i]);
        }
    }

    static std::uint32_t serializedLength(const orvex::bench::PathView& view) {
        std::uint32_t size = serializationLength(*view.header) + 4;
        for (std::size_t i = 0; i < view.count; ++i) {
            size += serializationLength((*view.poses)[i]);
        }
        return size;
    }
};

}  // namespace serialization
}  // namespace ros
