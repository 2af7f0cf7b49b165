/*
 * Walks the topic table in order and pairs each listed, present topic with the next name from
 * topic_names. For each such topic that has a message type, it stores the advertised publisher in
 * g_publishers under the topic's id.
 */
#include "ros1/topic_registry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "ros1/publishers.h"
#include "ros1/ros1_message_traits.h"
#include "solution/message_ref.h"
#include "solution/topics.h"

namespace orvex {

void advertise_topics(ros::NodeHandle& node, const Settings& settings,
                      const std::vector<std::string>& topic_names) {
    const auto& table = topic_table();
    const auto listed = [&settings](const TopicSpec& topic) {
        return topic.listed && topic_present(topic, settings);
    };
    // The count uses the same predicate as the loop, so position never runs past topic_names.
    if (topic_names.size() !=
        static_cast<std::size_t>(std::count_if(table.begin(), table.end(), listed))) {
        throw std::invalid_argument("advertise_topics: topic list does not match the settings");
    }

    // A negative setting is clamped to 0 before the cast so it cannot wrap to a huge uint32; for
    // example, -5 gives 0.
    const auto configured_queue_size =
        static_cast<std::uint32_t>(std::max(settings.publisher_queue_size, 0));
    std::size_t position = 0;
    for (const TopicSpec& topic : table) {
        if (!listed(topic)) {
            continue;
        }
        // position advances before the message-type check, so topics skipped below still use up
        // their name and keep later names aligned with the table.
        const std::string& name = topic_names[position++];
        if (!topic.message_type) {
            continue;  // its own library advertises it
        }
        // The visitor receives a type tag, and its nested type is the msg class to advertise. A
        // queue size set in the table wins over the configured one.
        visit_message_type(*topic.message_type, [&](auto type) {
            using Message = typename decltype(type)::type;
            g_publishers[topic.id] = node.advertise<Message>(
                name, topic.queue_size.value_or(configured_queue_size), topic.latched);
        });
    }
}

}  // namespace orvex
