#include "ros1/private_parameters.h"

#include <ros/init.h>
#include <ros/master.h>
#include <ros/names.h>
#include <ros/this_node.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ros1/stop_signal.h"
#include "settings/console_text.h"

namespace orvex {

namespace {

// As in the connection loop; a "__name:=" remapping replaces it anyway.
constexpr const char* kNodeName = "orvex_solution2ros";

// A "_name:=value" argument's value typed as ROS types it: an int, else a real number, else
// true or false, else text.
XmlRpc::XmlRpcValue typed_argument(const std::string& word) {
    if (!word.empty() && std::isspace(static_cast<unsigned char>(word.front())) == 0) {
        char* rest = nullptr;
        errno = 0;
        const long whole = std::strtol(word.c_str(), &rest, 10);
        if (*rest == '\0' && errno == 0 && whole >= INT_MIN && whole <= INT_MAX) {
            return {static_cast<int>(whole)};
        }
        errno = 0;
        const double real = std::strtod(word.c_str(), &rest);
        if (*rest == '\0' && errno == 0) {
            return {real};
        }
    }
    if (word == "true" || word == "True" || word == "TRUE") {
        return {true};
    }
    if (word == "false" || word == "False" || word == "FALSE") {
        return {false};
    }
    return {word};
}

// The parameter name ("~port") and value of a "_port:=value" argument, as ROS reads it.
std::optional<std::pair<std::string, std::string>> private_argument(const std::string& word) {
    const std::size_t split = word.find(":=");
    if (split == std::string::npos || split < 2 || word[0] != '_' || word[1] == '_') {
        return std::nullopt;
    }
    return std::make_pair("~" + word.substr(1, split - 1), word.substr(split + 2));
}

bool sleep_unless_stopped(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (g_stop_signal == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return g_stop_signal == 0;
}

// Waits until the master answers; false when a stop signal came first. Every call to the
// master is made without ROS's own waiting, which no signal could end before ROS runs.
bool wait_for_master(std::ostream& out, bool& told) {
    while (!ros::master::check()) {
        if (!told) {
            out << text::kWaitingForMaster << ros::master::getURI() << text::kToReadParameters
                << std::endl;
            told = true;
        }
        if (!sleep_unless_stopped(std::chrono::milliseconds(200))) {
            return false;
        }
    }
    return g_stop_signal == 0;
}

bool set_on_master(const std::string& name, const XmlRpc::XmlRpcValue& value) {
    XmlRpc::XmlRpcValue request;
    XmlRpc::XmlRpcValue response;
    XmlRpc::XmlRpcValue payload;
    request[0] = ros::this_node::getName();
    request[1] = name;
    request[2] = value;
    return ros::master::execute("setParam", request, response, payload, false);
}

}  // namespace

bool reads_private_parameters(const ArgumentList& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i].rfind("__name:=", 0) == 0 || private_argument(args[i])) {
            return true;
        }
    }
    return false;
}

PrivateParameters private_parameters_from(const XmlRpc::XmlRpcValue& namespace_value) {
    PrivateParameters parameters;
    if (namespace_value.getType() != XmlRpc::XmlRpcValue::TypeStruct) {
        return parameters;
    }
    for (const auto& [name, value] : namespace_value) {
        XmlRpc::XmlRpcValue copy = value;  // the typed casts are not const
        switch (copy.getType()) {
            case XmlRpc::XmlRpcValue::TypeBoolean:
                parameters.emplace(name, static_cast<bool>(copy));
                break;
            case XmlRpc::XmlRpcValue::TypeInt:
                parameters.emplace(name, static_cast<int>(copy));
                break;
            case XmlRpc::XmlRpcValue::TypeDouble:
                parameters.emplace(name, static_cast<double>(copy));
                break;
            case XmlRpc::XmlRpcValue::TypeString:
                parameters.emplace(name, static_cast<std::string>(copy));
                break;
            case XmlRpc::XmlRpcValue::TypeStruct:
                parameters.emplace(name, OtherParameterValue{"a dictionary"});
                break;
            case XmlRpc::XmlRpcValue::TypeArray:
                parameters.emplace(name, OtherParameterValue{"a list"});
                break;
            default:
                parameters.emplace(name, OtherParameterValue{"a value of another type"});
                break;
        }
    }
    return parameters;
}

std::optional<PrivateParameters> read_private_parameters(const ArgumentList& args,
                                                         std::ostream& out) {
    // ROS would set "_name:=value" parameters inside ros::init, waiting for the master in a way
    // no signal ends; they are set here once the master answers.
    ros::M_string remappings;
    std::vector<std::pair<std::string, std::string>> private_arguments;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::size_t split = args[i].find(":=");
        if (split == std::string::npos) {
            continue;
        }
        if (auto argument = private_argument(args[i])) {
            private_arguments.push_back(std::move(*argument));
        } else {
            remappings[args[i].substr(0, split)] = args[i].substr(split + 2);
        }
    }
    // The connection loop's ros::init changes nothing after this one: SIGINT stays with the
    // program, which hands it to ROS itself once connected.
    ros::init(remappings, kNodeName,
              ros::init_options::AnonymousName | ros::init_options::NoSigintHandler);

    bool told = false;
    while (wait_for_master(out, told)) {
        bool all_set = true;
        for (const auto& [name, value] : private_arguments) {
            all_set = all_set && set_on_master(ros::names::resolve(name), typed_argument(value));
        }
        if (!all_set) {
            continue;  // the master went away
        }
        XmlRpc::XmlRpcValue request;
        XmlRpc::XmlRpcValue response;
        XmlRpc::XmlRpcValue payload;
        request[0] = ros::this_node::getName();
        request[1] = ros::this_node::getName();
        if (ros::master::execute("getParam", request, response, payload, false)) {
            return private_parameters_from(payload);
        }
        if (ros::master::check()) {
            return PrivateParameters{};  // the master answered: the node has no parameters
        }
    }
    return std::nullopt;
}

void write_effective_parameters(const Settings& settings, std::ostream& out) {
    XmlRpc::XmlRpcValue values;
    for (const OptionRow& row : option_rows()) {
        std::visit(
            [&](auto member) {
                values[std::string(row.name)] = XmlRpc::XmlRpcValue(settings.*member);
            },
            row.setting);
    }
    const std::string name = ros::names::resolve("~" + std::string(kEffectiveNamespace));
    if (!set_on_master(name, values)) {
        out << text::kEffectiveNotWrittenStart << name << text::kEffectiveNotWrittenEnd
            << std::endl;
    }
}

}  // namespace orvex
