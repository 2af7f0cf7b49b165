#include "settings/yaml_scalar.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace orvex {

namespace {

// What the node calls the values that XML-RPC has no plain type for.
const OtherParameterValue kOtherType{"a value of another type"};
const OtherParameterValue kIntegerTooLarge{"an integer beyond 32 bits"};

// A cursor over the text that takes characters only when they fit, never going back further
// than the start of the form being tried: each form is tried from the start, once.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool done() const { return position_ == text_.size(); }
    // Takes the next character when it is `c`.
    bool take(char c) {
        return take_if([c](char next) { return next == c; });
    }
    // Takes the next character when it is one of `set`.
    bool take_one_of(std::string_view set) {
        return take_if([set](char next) { return set.find(next) != std::string_view::npos; });
    }
    bool take_digit() { return take_if(is_digit); }
    // Takes characters while they are one of `set`; how many.
    std::size_t take_all_of(std::string_view set) {
        const std::size_t start = position_;
        while (take_one_of(set)) {
        }
        return position_ - start;
    }
    // Takes `word` when the text goes on with it.
    bool take_word(std::string_view word) {
        if (text_.substr(position_, word.size()) != word) {
            return false;
        }
        position_ += word.size();
        return true;
    }
    void take_sign() { take_one_of("-+"); }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    template <typename Fits>
    bool take_if(Fits fits) {
        if (done() || !fits(text_[position_])) {
            return false;
        }
        ++position_;
        return true;
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kDigitsAndUnderscore = "0123456789_";

// One or more ":" [0-5]?[0-9] groups of a sexagesimal number. A first digit of 6 to 9 cannot
// start a two-digit group, and a group of two digits is taken whole: nothing after a group but
// ":", "." or the end fits any form that has one.
bool take_sexagesimal_groups(Scanner& scan) {
    std::size_t groups = 0;
    while (scan.take(':')) {
        if (scan.take_one_of("012345")) {
            scan.take_digit();
        } else if (!scan.take_digit()) {
            return false;
        }
        ++groups;
    }
    return groups > 0;
}

// An optional exponent: [eE][-+][0-9]+ (the sign is not optional in YAML 1.1).
bool take_optional_exponent(Scanner& scan) {
    if (!scan.take_one_of("eE")) {
        return true;
    }
    return scan.take_one_of("-+") && scan.take_all_of(kDigits) > 0;
}

// 1 to `most` digits.
bool take_digits(Scanner& scan, std::size_t least, std::size_t most) {
    std::size_t taken = 0;
    while (taken < most && scan.take_digit()) {
        ++taken;
    }
    return taken >= least;
}

std::string without_underscores(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c != '_') {
            digits += c;
        }
    }
    return digits;
}

// The sign of a number's text, taken off.
double take_sign(std::string& text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        const double sign = text.front() == '-' ? -1.0 : 1.0;
        text.erase(0, 1);
        return sign;
    }
    return 1.0;
}

// 190:20:30 is 190 * 3600 + 20 * 60 + 30.
double sexagesimal(const std::string& text) {
    double value = 0.0;
    std::istringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ':')) {
        value = value * 60.0 + std::strtod(part.c_str(), nullptr);
    }
    return value;
}

ParameterValue integer_value(std::string_view scalar) {
    std::string digits = without_underscores(scalar);
    const double sign = take_sign(digits);
    if (digits.find(':') != std::string::npos) {
        const double value = sign * sexagesimal(digits);
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            return kIntegerTooLarge;
        }
        return static_cast<int>(value);
    }
    int base = 10;
    if (digits.rfind("0b", 0) == 0) {
        base = 2;
        digits.erase(0, 2);
    } else if (digits.rfind("0x", 0) == 0) {
        base = 16;
        digits.erase(0, 2);
    } else if (digits.size() > 1 && digits.front() == '0') {
        base = 8;
    }
    errno = 0;
    const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, base);
    const unsigned long long limit =
        sign < 0 ? 1ULL + std::numeric_limits<int>::max() : std::numeric_limits<int>::max();
    if (errno == ERANGE || magnitude > limit) {
        return kIntegerTooLarge;
    }
    return static_cast<int>(sign < 0 ? -static_cast<long long>(magnitude)
                                     : static_cast<long long>(magnitude));
}

ParameterValue real_value(std::string_view scalar) {
    std::string digits = without_underscores(scalar);
    if (digits.find("nan") != std::string::npos || digits.find("NaN") != std::string::npos ||
        digits.find("NAN") != std::string::npos) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double sign = take_sign(digits);
    if (digits.find_first_of("iI") != std::string::npos) {
        return sign * std::numeric_limits<double>::infinity();
    }
    if (digits.find(':') != std::string::npos) {
        return sign * sexagesimal(digits);
    }
    return sign * std::strtod(digits.c_str(), nullptr);
}

// An angle in radians; rosparam evaluates rad(...) as an expression, which only a number
// stands for here.
ParameterValue angle_value(std::string_view scalar, bool degrees) {
    std::string number(is_rosparam_angle(scalar) ? scalar.substr(4, scalar.size() - 5) : scalar);
    char* rest = nullptr;
    const double value = std::strtod(number.c_str(), &rest);
    while (rest != nullptr && *rest != '\0' && std::isspace(static_cast<unsigned char>(*rest))) {
        ++rest;
    }
    if (number.empty() || rest == nullptr || *rest != '\0') {
        return kOtherType;
    }
    constexpr double kPi = 3.14159265358979323846;
    return degrees ? value * kPi / 180.0 : value;
}

ParameterValue plain_scalar(std::string_view scalar) {
    if (const std::optional<bool> flag = yaml_bool(scalar)) {
        return *flag;
    }
    if (is_yaml_float(scalar)) {
        return real_value(scalar);
    }
    if (is_yaml_int(scalar)) {
        return integer_value(scalar);
    }
    if (is_yaml_timestamp(scalar)) {
        return kOtherType;  // a date, which XML-RPC carries as its own type
    }
    if (is_rosparam_angle(scalar)) {
        return angle_value(scalar, scalar.front() == 'd');
    }
    return std::string(scalar);
}

}  // namespace

std::optional<bool> yaml_bool(std::string_view text) {
    for (const std::string_view word :
         {"yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"}) {
        if (text == word) {
            return true;
        }
    }
    for (const std::string_view word :
         {"no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"}) {
        if (text == word) {
            return false;
        }
    }
    return std::nullopt;
}

bool is_yaml_int(std::string_view text) {
    // [-+]?0b[0-1_]+
    {
        Scanner scan(text);
        scan.take_sign();
        if (scan.take_word("0b") && scan.take_all_of("01_") > 0 && scan.done()) {
            return true;
        }
    }
    // [-+]?0x[0-9a-fA-F_]+
    {
        Scanner scan(text);
        scan.take_sign();
        if (scan.take_word("0x") && scan.take_all_of("0123456789abcdefABCDEF_") > 0 &&
            scan.done()) {
            return true;
        }
    }
    // [-+]?0[0-7_]+ and [-+]?0
    {
        Scanner scan(text);
        scan.take_sign();
        if (scan.take('0')) {
            scan.take_all_of("01234567_");
            return scan.done();  // no other form starts with 0 but 0b and 0x
        }
    }
    // [-+]?[1-9][0-9_]* and [-+]?[1-9][0-9_]*(?::[0-5]?[0-9])+
    Scanner scan(text);
    scan.take_sign();
    if (!scan.take_one_of("123456789")) {
        return false;
    }
    scan.take_all_of(kDigitsAndUnderscore);
    return scan.done() || (take_sexagesimal_groups(scan) && scan.done());
}

bool is_yaml_float(std::string_view text) {
    // \.[0-9][0-9_]*(?:[eE][-+][0-9]+)?, \.(?:nan|NaN|NAN) and [-+]?\.(?:inf|Inf|INF); a
    // digit first, so that "._" is text (as for Python's YAML reader since 5.1)
    {
        Scanner scan(text);
        if (scan.take('.')) {
            if (scan.take_word("nan") || scan.take_word("NaN") || scan.take_word("NAN")) {
                return scan.done();
            }
            if (scan.take_word("inf") || scan.take_word("Inf") || scan.take_word("INF")) {
                return scan.done();
            }
            if (!scan.take_digit()) {
                return false;
            }
            scan.take_all_of(kDigitsAndUnderscore);
            return take_optional_exponent(scan) && scan.done();
        }
    }
    Scanner scan(text);
    scan.take_sign();
    if (scan.take('.')) {
        return (scan.take_word("inf") || scan.take_word("Inf") || scan.take_word("INF")) &&
               scan.done();
    }
    // [-+]?[0-9][0-9_]*\.[0-9_]*(?:[eE][-+][0-9]+)? and
    // [-+]?[0-9][0-9_]*(?::[0-5]?[0-9])+\.[0-9_]*
    if (!scan.take_digit()) {
        return false;
    }
    scan.take_all_of(kDigitsAndUnderscore);
    if (scan.take('.')) {
        scan.take_all_of(kDigitsAndUnderscore);
        return take_optional_exponent(scan) && scan.done();
    }
    if (!take_sexagesimal_groups(scan) || !scan.take('.')) {
        return false;
    }
    scan.take_all_of(kDigitsAndUnderscore);
    return scan.done();
}

bool is_yaml_timestamp(std::string_view text) {
    Scanner scan(text);
    // [0-9]{4}-[0-9][0-9]?-[0-9][0-9]?: a date alone needs two digits for month and day.
    if (!take_digits(scan, 4, 4) || !scan.take('-')) {
        return false;
    }
    Scanner month_start = scan;
    const bool long_date = take_digits(month_start, 2, 2) && month_start.take('-') &&
                           take_digits(month_start, 2, 2) && month_start.done();
    if (long_date) {
        return true;
    }
    if (!take_digits(scan, 1, 2) || !scan.take('-') || !take_digits(scan, 1, 2)) {
        return false;
    }
    // (?:[Tt]|[ \t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9](?:\.[0-9]*)?
    if (!scan.take_one_of("Tt") && scan.take_all_of(" \t") == 0) {
        return false;
    }
    if (!take_digits(scan, 1, 2) || !scan.take(':') || !take_digits(scan, 2, 2) ||
        !scan.take(':') || !take_digits(scan, 2, 2)) {
        return false;
    }
    if (scan.take('.')) {
        scan.take_all_of(kDigits);
    }
    if (scan.done()) {
        return true;
    }
    // (?:[ \t]*(?:Z|[-+][0-9][0-9]?(?::[0-9][0-9])?))?
    scan.take_all_of(" \t");
    if (scan.take('Z')) {
        return scan.done();
    }
    if (!scan.take_one_of("-+") || !take_digits(scan, 1, 2)) {
        return false;
    }
    if (scan.take(':') && !take_digits(scan, 2, 2)) {
        return false;
    }
    return scan.done();
}

bool is_rosparam_angle(std::string_view text) {
    // (deg|rad)\([^)]*\)
    return (text.rfind("deg(", 0) == 0 || text.rfind("rad(", 0) == 0) && text.size() >= 5 &&
           text.back() == ')' && text.find(')') == text.size() - 1;
}

ScalarReading read_yaml_scalar(std::string_view text, std::string_view tag) {
    if (text.size() > kMaxScalarLength) {
        return {std::nullopt, std::to_string(text.size()) + " characters long, more than the " +
                                  std::to_string(kMaxScalarLength) + " a value may have"};
    }
    if (tag == "?") {
        return {plain_scalar(text), {}};
    }
    if (tag == "!" || tag == "tag:yaml.org,2002:str") {
        return {std::string(text), {}};  // quoted or a block: text, whatever it reads like
    }
    if (tag == "!degrees" || tag == "!radians") {
        return {angle_value(text, tag == "!degrees"), {}};
    }
    if (tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float" ||
        tag == "tag:yaml.org,2002:bool") {
        return {plain_scalar(text), {}};
    }
    return {kOtherType, {}};
}

}  // namespace orvex
