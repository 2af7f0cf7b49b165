/*
 * Runs the start-up sequence of the solution mode: the mode check, the banner, the customer code
 * from the configuration file, the options, the topic list and the reconnection delay, each echoed
 * to `out`. prepare_solution_mode fixes the order. The remote-host options come first so that
 * their echo can follow the mode line. The customer code comes next because read_options reads it.
 * The topic names are built from the finished settings, and the reconnection delay is read last.
 * One OptionSource carries the command line and the optional parameters through every reading, so
 * its marks cover every value a parameter set.
 */
#include "settings/preparation.h"

#include <climits>
#include <cmath>

#include "settings/console_text.h"
#include "settings/usage.h"
#include "solution/topics.h"

namespace orvex {

namespace {

constexpr std::string_view kSolutionMode = "zorsolution2ros";
constexpr std::string_view kCustomerCodeKey = "customer_code";

// The configured number, truncated toward zero; a number beyond int is held at its limit so
// that it still reads as a customer specific code.
int customer_code_from(double configured) {
    // NaN has no integer value and becomes 0. Values at or beyond the int limits are clamped, so
    // 3e9 gives INT_MAX. Values in range are truncated, so -7.9 gives -7.
    if (std::isnan(configured)) {
        return 0;
    }
    if (configured >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    if (configured <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    return static_cast<int>(configured);
}

}  // namespace

void read_customer_code(Settings& settings, std::ostream& out, const std::string& config_path) {
    out << text::kReadingFileStart << config_path << text::kReadingFileEnd << '\n';
    const std::vector<std::string> keys{std::string(kCustomerCodeKey)};
    // The current code is passed in as the key's value, so the vector holds one value for the one
    // key.
    std::vector<double> values{static_cast<double>(settings.customer_code)};
    if (ReadOrvexConfigFile(config_path, keys, values, out)) {
        settings.customer_code = customer_code_from(values.front());
    } else {
        out << text::kEchoIndent << text::kFileCannotBeOpened << config_path
            << text::kApplyStandardParameters << '\n';
    }
    out << text::kEchoIndent << text::kCustomerCode << settings.customer_code << "\n\n";

    // Any nonzero code counts as customer specific, a negative one included.
    if (settings.customer_code != 0) {
        out << text::kCustomerFrameMayApply << '\n' << text::kDefaultFrameIsFollowing << '\n';
    } else {
        out << text::kDefaultFrameApplies << '\n';
    }
    out << text::kFrameDefinition << '\n';
}

void print_topic_names(const std::vector<std::string>& topic_names, std::ostream& out) {
    out << text::kAdvertiseTopics << '\n';
    for (const std::string& name : topic_names) {
        out << text::kEchoIndent << name << '\n';
    }
    out << '\n';
}

void print_banner(std::ostream& out) {
    out << '\n'
        << text::kBannerRule << '\n'
        << text::kBannerTitleStart << ORVEX_VERSION << text::kBannerTitleEnd << '\n'
        << text::kBannerRule << "\n\n";
}

bool check_mode(const ArgumentList& args, std::ostream& out) {
    // With more than one word "-h" and "--help" are ordinary words.
    const bool help_requested =
        args.size() == 2 && (FindOption(args, "-h") || FindOption(args, "--help"));
    // args[1] is read only after the size check has shown that it exists. Anything but the mode
    // word in first place prints the usage.
    if (args.size() <= 1 || help_requested || args[1] != kSolutionMode) {
        print_usage(args, out);
        return false;
    }
    return true;
}

std::vector<std::string> prepare_solution_mode(const ArgumentList& args, Settings& settings,
                                               std::ostream& out, const std::string& config_path,
                                               const PrivateParameters* parameters,
                                               std::string_view parameter_mark) {
    // With parameters, the constructor reports unknown or ill-typed parameters on `out` before
    // anything else is echoed, and names the kept value from the current settings.
    OptionSource source = parameters != nullptr
                              ? OptionSource(args, *parameters, out, settings, parameter_mark)
                              : OptionSource(args);
    read_remote_host_options(source, settings, out);
    // args.at(1) is the mode word that check_mode accepted.
    out << text::kModePrefix << args.at(1) << "\n\n"
        << text::kRemoteHostHeading << '\n'
        << text::kEchoIndent << text::kRemoteIp << settings.remote_ip << source.mark("--ip") << '\n'
        << text::kEchoIndent << text::kRemotePort << settings.remote_port << source.mark("--port")
        << "\n\n";

    // Must come before read_options, which reads settings.customer_code.
    read_customer_code(settings, out, config_path);
    read_options(source, settings, out);

    // Topic names depend on the options just read, so they are built only after all of them have
    // been read.
    std::vector<std::string> topic_names = build_topic_names(settings);
    print_topic_names(topic_names, out);

    read_reconnection_delay(source, settings, out);
    out.flush();
    return topic_names;
}

}  // namespace orvex
