#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "msg/capped_path.h"
#include "msg/messages.h"
#include "ros1wire/ros1_serialization.h"
#include "ros1wire/ros1_types.h"

namespace orvex {

template <class... Messages>
struct MessageTypeList {
    static constexpr std::size_t size = sizeof...(Messages);
};

// Every type of message the project sends, written once; an end that speaks another encoding
// converts these.
using MessageTypes =
    MessageTypeList<msg::UInt8, msg::UInt16, msg::Bool, msg::PointStamped, msg::Vector3Stamped,
                    msg::TimeReference, msg::NavSatFix, msg::Imu, msg::PoseWithCovarianceStamped,
                    msg::Odometry, msg::CappedPath, msg::TFMessage>;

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
// (ros1wire, as ROS 1 publishers and bags use them), and hands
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

    // "geometry_msgs/PointStamped", its MD5 sum and its full definition, as ROS 1 knows them.
    const ros1wire::Ros1TypeInfo& ros1_type() const {
        return visit([](const auto& m) -> const ros1wire::Ros1TypeInfo& {
            return ros1wire::ros1_type_info<std::decay_t<decltype(m)>>();
        });
    }
    const char* datatype() const { return ros1_type().datatype; }
    const char* md5sum() const { return ros1_type().md5sum; }
    const char* definition() const { return ros1_type().definition; }
    // Whether the serialised message begins with a std_msgs/Header.
    bool has_header() const { return ros1_type().has_header; }

    // Bytes of its ROS 1 serialisation.
    std::uint32_t serialized_length() const {
        return visit([](const auto& m) { return ros1wire::serialized_length(m); });
    }
    // Writes the ROS 1 serialisation of serialized_length() bytes to `data`.
    void serialize(std::uint8_t* data, std::uint32_t size) const {
        visit([data, size](const auto& m) { ros1wire::serialize(m, data, size); });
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
