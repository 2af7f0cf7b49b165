#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include <geometry_msgs/PointStamped.h>
#include <geometry_msgs/PoseWithCovarianceStamped.h>
#include <geometry_msgs/Vector3Stamped.h>
#include <nav_msgs/Odometry.h>
#include <ros/message_traits.h>
#include <ros/serialization.h>
#include <sensor_msgs/Imu.h>
#include <sensor_msgs/NavSatFix.h>
#include <sensor_msgs/TimeReference.h>
#include <std_msgs/Bool.h>
#include <std_msgs/UInt16.h>
#include <std_msgs/UInt8.h>
#include <tf2_msgs/TFMessage.h>

#include "solution/pose_stage.h"

namespace orvex {

template <class... Messages>
struct MessageTypeList {
    static constexpr std::size_t size = sizeof...(Messages);
};

// Every type of message the project sends, written once; an end that speaks another encoding
// converts these.
using MessageTypes = MessageTypeList<std_msgs::UInt8, std_msgs::UInt16, std_msgs::Bool,
                                     geometry_msgs::PointStamped, geometry_msgs::Vector3Stamped,
                                     sensor_msgs::TimeReference, sensor_msgs::NavSatFix,
                                     sensor_msgs::Imu, geometry_msgs::PoseWithCovarianceStamped,
                                     nav_msgs::Odometry, CappedPath, tf2_msgs::TFMessage>;

namespace detail {

template <class Message, class List>
struct IndexIn;
template <class Message, class... Messages>
struct IndexIn<Message, MessageTypeList<Messages...>> {
    static constexpr std::size_t value() {
        constexpr bool kMatches[] = {std::is_same_v<Message, Messages>...};
        for (std::size_t i = 0; i < sizeof...(Messages); ++i) {
            if (kMatches[i]) {
                return i;
            }
        }
        return sizeof...(Messages);
    }
};

template <class List>
struct PointersTo;
template <class... Messages>
struct PointersTo<MessageTypeList<Messages...>> {
    using type = std::variant<const Messages*...>;
};

template <class F, class... Messages>
void visit_type(std::size_t index, F&& f, MessageTypeList<Messages...> /*list*/);

}  // namespace detail

// Position of a message type in MessageTypes, what a topic of the table names as its type.
template <class Message>
inline constexpr std::size_t kMessageType = detail::IndexIn<Message, MessageTypes>::value();

// A message type as a value, for visit_message_type.
template <class Message>
struct MessageTypeTag {
    using type = Message;
};

// Calls f(MessageTypeTag<M>{}) with the type at `index` of MessageTypes (kMessageType<M>);
// does nothing for an index beyond the list.
template <class F>
void visit_message_type(std::size_t index, F&& f) {
    detail::visit_type(index, std::forward<F>(f), MessageTypes{});
}

// One outgoing message of any type of MessageTypes, by reference: the message must outlive the
// MessageRef. It knows its ROS 1 type name, checksum and definition and its serialised form
// (ros::message_traits and ros::serialization, as ROS 1 publishers and bags use them), and hands
// the concrete message to visit() for an end that speaks another encoding.
class MessageRef {
public:
    template <class Message, class = std::enable_if_t<(kMessageType<Message> < MessageTypes::size)>>
    // NOLINTNEXTLINE(google-explicit-constructor): a message is passed where a MessageRef is
    MessageRef(const Message& message) noexcept : message_(&message) {}

    // f(message) with the message as its own type; returns what f returns.
    template <class F>
    decltype(auto) visit(F&& f) const {
        return std::visit([&f](const auto* message) -> decltype(auto) { return f(*message); },
                          message_);
    }

    // kMessageType of the message's type.
    std::size_t type() const { return message_.index(); }

    // "geometry_msgs/PointStamped", its MD5 sum and its full definition.
    const char* datatype() const {
        return visit([](const auto& m) { return ros::message_traits::datatype(m); });
    }
    const char* md5sum() const {
        return visit([](const auto& m) { return ros::message_traits::md5sum(m); });
    }
    const char* definition() const {
        return visit([](const auto& m) { return ros::message_traits::definition(m); });
    }
    // Whether the serialised message begins with a std_msgs/Header.
    bool has_header() const {
        return visit([](const auto& m) {
            return ros::message_traits::hasHeader<std::decay_t<decltype(m)>>();
        });
    }

    std::uint32_t serialized_length() const {
        return visit([](const auto& m) { return ros::serialization::serializationLength(m); });
    }
    // Writes the ROS 1 serialisation of serialized_length() bytes to `data`.
    void serialize(std::uint8_t* data, std::uint32_t size) const {
        visit([data, size](const auto& m) {
            ros::serialization::OStream stream(data, size);
            ros::serialization::serialize(stream, m);
        });
    }

private:
    detail::PointersTo<MessageTypes>::type message_;
};

namespace detail {

template <class F, class... Messages>
void visit_type(std::size_t index, F&& f, MessageTypeList<Messages...> /*list*/) {
    std::size_t position = 0;
    // Left to right: f runs for the one type whose position is `index`.
    (void)((position++ == index ? (f(MessageTypeTag<Messages>{}), true) : false) || ...);
}

}  // namespace detail

}  // namespace orvex
