/*
 * Works out the ROS 2 QoS of each topic and reads rclcpp-style qos_overrides parameters into the
 * settings. default_qos picks either the latched profile or the queue-size profile. ros2_qos then
 * layers the override stored under the resolved name on top, treating history and depth together.
 * apply_qos_override_parameters splits each parameter name, warns about unknown topics or
 * policies, checks the value's type, and stores it through set_qos_override, which checks the
 * value itself. ros2_qos sees only the overrides already stored in settings.ros2_qos_overrides, so
 * the parameters must be applied before QoS is computed.
 */
#include "solution/ros2_qos.h"

#include <algorithm>
#include <sstream>
#include <variant>

#include "settings/ros2_arguments.h"

namespace orvex {

namespace {

constexpr std::string_view kUnknownQosEnd =
    ": the node publishes no such topic, or has no such QoS policy; ignored";
constexpr std::string_view kQosEcho = "ROS 2 QoS override: ";
constexpr std::string_view kPublisher = ".publisher.";

// Builds the text of a value for the echo line. Strings appear as they are, ints and bools as
// written, and doubles in a stream's default format. Any other kind appears as its type name.
std::string shown(const ParameterValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    if (const auto* whole = std::get_if<int>(&value)) {
        return std::to_string(*whole);
    }
    if (const auto* flag = std::get_if<bool>(&value)) {
        return *flag ? "true" : "false";
    }
    if (const auto* real = std::get_if<double>(&value)) {
        std::ostringstream s;
        s << *real;
        return s.str();
    }
    return std::string(parameter_type_name(value));
}

// With no queue size of its own, a topic follows publisher_queue_size: 5 gives keep-last 5, while
// 0 or a negative value gives keep-all with depth 0.
Ros2Qos default_qos(const TopicSpec& topic, const Settings& settings) {
    Ros2Qos qos;
    if (topic.latched) {
        qos.durability = Ros2Durability::kTransientLocal;
        qos.depth = 1;
        return qos;
    }
    const int configured = settings.publisher_queue_size;
    const std::uint32_t depth =
        topic.queue_size.value_or(configured > 0 ? static_cast<std::uint32_t>(configured) : 0U);
    if (depth == 0) {
        qos.history = Ros2History::kKeepAll;
    }
    qos.depth = depth;
    return qos;
}

}  // namespace

Ros2Qos ros2_qos(const TopicSpec& topic, const Settings& settings,
                 const std::string& resolved_name) {
    Ros2Qos qos = default_qos(topic, settings);
    const auto found = settings.ros2_qos_overrides.find(resolved_name);
    if (found == settings.ros2_qos_overrides.end()) {
        return qos;
    }
    const Ros2QosOverride& given = found->second;
    // Any other text, "system_default" included, becomes reliable. In the same way, durability
    // becomes volatile unless the text is "transient_local".
    if (given.reliability) {
        qos.reliability = *given.reliability == "best_effort" ? Ros2Reliability::kBestEffort
                                                              : Ros2Reliability::kReliable;
    }
    if (given.durability) {
        qos.durability = *given.durability == "transient_local" ? Ros2Durability::kTransientLocal
                                                                : Ros2Durability::kVolatile;
    }
    // The depth that keep-last has here: a keep-all topic's own depth of 0 means no depth.
    std::uint32_t keep_last_depth = qos.depth == 0 ? 1U : qos.depth;
    // An overridden depth of 0 becomes 1. For example, depth 0 with history "keep_last" yields
    // keep-last 1.
    if (given.depth) {
        keep_last_depth = *given.depth == 0 ? 1U : static_cast<std::uint32_t>(*given.depth);
    }
    Ros2History history = qos.history;
    if (given.history) {
        history = *given.history == "keep_all" ? Ros2History::kKeepAll : Ros2History::kKeepLast;
    }
    // Keep-all wins over any depth. A keep-all default with only a depth override of 5 stays
    // keep-all with depth 0. A keep-last default with history "keep_last" and no depth keeps its
    // own depth.
    if (history == Ros2History::kKeepAll) {
        qos.history = Ros2History::kKeepAll;
        qos.depth = 0;
    } else if (given.history || given.depth) {
        qos.history = Ros2History::kKeepLast;
        qos.depth = keep_last_depth;
    }
    return qos;
}

Ros2Qos ros2_qos(const TopicSpec& topic, const Settings& settings) {
    return ros2_qos(topic, settings, topic_name(topic, settings));
}

void set_qos_override(Ros2QosOverride& target, const std::string& policy, const std::string& text,
                      long long depth) {
    // Returns a copy of the text when it is one of the allowed values; otherwise it throws.
    const auto check = [&](std::initializer_list<const char*> allowed) {
        for (const char* value : allowed) {
            if (text == value) {
                return text;
            }
        }
        throw QosOverrideError("unknown QoS policy " + policy + " value: " + text);
    };
    if (policy == "reliability") {
        target.reliability = check({"system_default", "reliable", "best_effort"});
    } else if (policy == "durability") {
        target.durability = check({"system_default", "transient_local", "volatile"});
    } else if (policy == "history") {
        target.history = check({"system_default", "keep_last", "keep_all"});
    } else if (policy == "depth") {
        // Accepted depths run from 0 to 2^31 - 1; anything outside that range throws.
        if (depth < 0 || depth > 0x7fffffffLL) {
            throw QosOverrideError("QoS depth out of range: " + std::to_string(depth));
        }
        target.depth = depth;
    } else {
        throw QosOverrideError("unknown QoS policy: " + policy);
    }
}

void apply_qos_override_parameters(
    const std::vector<std::pair<std::string, ParameterValue>>& parameters,
    const std::vector<std::string>& published, Settings& settings, std::ostream& out) {
    for (const auto& [name, value] : parameters) {
        // qos_overrides.<topic>.publisher.<policy>; the topic's own name holds no '.'.
        const std::string rest = name.substr(kQosOverridePrefix.size());
        const std::size_t publisher = rest.find(kPublisher);
        // "qos_overrides./fix.publisher.depth" gives topic "/fix" and policy "depth". A name
        // without ".publisher." leaves the whole rest as the topic and the policy empty, so it is
        // warned about and skipped.
        const std::string topic = rest.substr(0, publisher);
        const std::string policy = publisher == std::string::npos
                                       ? std::string()
                                       : rest.substr(publisher + kPublisher.size());
        const bool known_policy = policy == "reliability" || policy == "durability" ||
                                  policy == "history" || policy == "depth";
        if (std::find(published.begin(), published.end(), topic) == published.end() ||
            !known_policy) {
            out << kUnknownQosParameterStart << name << kUnknownQosEnd << '\n';
            continue;
        }
        const bool wants_integer = policy == "depth";
        // A known topic and policy with a value of the wrong type throws rather than warns. For
        // example, a depth given as a string throws.
        if ((wants_integer && !std::holds_alternative<int>(value)) ||
            (!wants_integer && !std::holds_alternative<std::string>(value))) {
            throw RosArgumentError("parameter '" + name + "' has invalid type: expected [" +
                                   (wants_integer ? "integer" : "string") + "] got [" +
                                   std::string(parameter_type_name(value)) + "]");
        }
        try {
            // operator[] creates the topic's entry on its first override, and later parameters for
            // the same topic fill in further policies.
            set_qos_override(settings.ros2_qos_overrides[topic], policy,
                             wants_integer ? std::string() : std::get<std::string>(value),
                             wants_integer ? std::get<int>(value) : 0);
        } catch (const QosOverrideError& e) {
            // The message is wrapped again so that it names the parameter that was refused.
            throw RosArgumentError(std::string("parameter '") + name + "': " + e.what());
        }
        out << kQosEcho << topic << " publisher " << policy << " " << shown(value)
            << kSetByRos2Parameter << '\n';
    }
    // The output is flushed once, after every parameter has been echoed or warned about.
    out.flush();
}

}  // namespace orvex
