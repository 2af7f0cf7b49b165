#pragma once

// An end of the program that keeps what it is given: what goes out for given settings, in
// order, tested without a ROS master.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <variant>

#include "msg/time.h"
#include "settings/settings.h"
#include "solution/message_ref.h"
#include "solution/solution_sink.h"
#include "solution/topics.h"

namespace orvex::test {

namespace detail {
template <class List>
struct CopiesOf;
template <class... Messages>
struct CopiesOf<MessageTypeList<Messages...>> {
    using type = std::variant<Messages...>;
};
}  // namespace detail

// One message of any type of MessageTypes, by value.
using MessageCopy = detail::CopiesOf<MessageTypes>::type;

class RecordingSink final : public SolutionSink {
public:
    // One message as the sink got it, serialised at once (the publisher reuses its messages).
    struct Written {
        TopicId topic;
        std::string name;  // full topic name for the settings
        msg::Time stamp;
        std::size_t type;  // kMessageType
        std::string datatype;
        bool has_header;
        std::vector<std::uint8_t> bytes;  // ROS 1 serialisation

        MessageCopy message;  // a copy of the message as it was written

        // The message as M (msg::CappedPath for the path); throws std::bad_variant_access when
        // it is of another type.
        template <class M>
        const M& as() const {
            return std::get<M>(message);
        }
    };

    // `receive_time`: what receive_time() answers (the live end's clock), nothing as offline.
    explicit RecordingSink(Settings settings, std::optional<msg::Time> receive_time = std::nullopt)
        : settings_(std::move(settings)), receive_time_(receive_time) {}

    std::optional<msg::Time> receive_time() override { return receive_time_; }

    void begin_solution(const SolutionRecord& record, const msg::Time& stamp) override {
        solutions.emplace_back(record, stamp);
    }

    void write(const TopicSpec& topic, const msg::Time& stamp, const MessageRef& message) override {
        Written w{topic.id,
                  topic_name(topic, settings_),
                  stamp,
                  message.type(),
                  message.datatype(),
                  message.has_header(),
                  {},
                  message.visit([](const auto& m) { return MessageCopy(m); })};
        w.bytes.resize(message.serialized_length());
        message.serialize(w.bytes.data(), static_cast<std::uint32_t>(w.bytes.size()));
        written.push_back(std::move(w));
    }

    // Names of the topics written, in order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Written& w : written) {
            out.push_back(w.name);
        }
        return out;
    }

    std::vector<std::pair<SolutionRecord, msg::Time>> solutions;  // begun, in order
    std::vector<Written> written;

private:
    Settings settings_;
    std::optional<msg::Time> receive_time_;
};

}  // namespace orvex::test
