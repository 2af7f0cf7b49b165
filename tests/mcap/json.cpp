/*
 * Parses JSON text into a tree of Json values by recursive descent over a string_view and an
 * offset. Objects keep their members as key/value pairs in document order, arrays keep a vector of
 * items, and strings and numbers keep their text, so a number is converted only when u64 is
 * called. Each accessor checks the value's type tag and throws std::runtime_error on a mismatch,
 * and parse errors name the offset where they happened.
 */
#include "json.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace orvex::test {

// Holds only a view of the text and the read offset. The text must outlive the parser, which lasts
// only as long as one call to parse.
class Json::Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Only whitespace may follow the value. For example, "1 2" throws at offset 2.
    Json document() {
        Json value = parse_value();
        skip_space();
        if (at_ != text_.size()) {
            fail("text after the document");
        }
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(at_));
    }

    // Only the four JSON whitespace characters are skipped.
    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }

    // Every caller that peeks gets an error on truncated text instead of reading past the end.
    char peek() {
        skip_space();
        if (at_ >= text_.size()) {
            fail("unexpected end");
        }
        return text_[at_];
    }

    void expect(char c) {
        if (peek() != c) {
            fail(std::string("expected '") + c + "'");
        }
        ++at_;
    }

    // substr clamps at the end of the text, so a word near the end simply fails to match. Leading
    // space is not skipped here: callers rely on an earlier peek having done that.
    bool take_word(std::string_view word) {
        if (text_.substr(at_, word.size()) == word) {
            at_ += word.size();
            return true;
        }
        return false;
    }

    // The first character after whitespace chooses the kind of value. Duplicate object keys are
    // all kept, in order.
    Json parse_value() {
        Json value;
        const char c = peek();
        if (c == '{') {
            ++at_;
            value.type_ = Type::kObject;
            if (peek() == '}') {
                ++at_;
                return value;
            }
            while (true) {
                if (peek() != '"') {
                    fail("expected a key");
                }
                std::string key = parse_string();
                expect(':');
                value.members_.emplace_back(std::move(key), parse_value());
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect('}');
                return value;
            }
        }
        if (c == '[') {
            ++at_;
            value.type_ = Type::kArray;
            if (peek() == ']') {
                ++at_;
                return value;
            }
            while (true) {
                value.items_.push_back(parse_value());
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect(']');
                return value;
            }
        }
        if (c == '"') {
            value.type_ = Type::kString;
            value.text_ = parse_string();
            return value;
        }
        // The literals are tried only after peek has skipped space and the string and container
        // cases have been ruled out.
        if (take_word("true")) {
            value.type_ = Type::kBool;
            value.bool_ = true;
            return value;
        }
        if (take_word("false")) {
            value.type_ = Type::kBool;
            return value;
        }
        // null leaves the value as it was default-constructed.
        if (take_word("null")) {
            return value;
        }
        // Any run of sign, digit, point and exponent characters is kept verbatim without checking
        // its form. A value such as "1e5" parses here, and only u64 later rejects it.
        const std::size_t start = at_;
        while (at_ < text_.size() &&
               std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos) {
            ++at_;
        }
        if (at_ == start) {
            fail("unexpected character");
        }
        value.type_ = Type::kNumber;
        value.text_ = std::string(text_.substr(start, at_ - start));
        return value;
    }

    // The end check demands exactly four hex digits, because from_chars would stop early at a
    // non-hex character such as the G in "12G4".
    unsigned hex4() {
        if (at_ + 4 > text_.size()) {
            fail("short \\u escape");
        }
        unsigned code = 0;
        const auto [end, error] =
            std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (error != std::errc() || end != text_.data() + at_ + 4) {
            fail("bad \\u escape");
        }
        at_ += 4;
        return code;
    }

    // Code points are written as one to four UTF-8 bytes. For example, 0xE9 becomes 0xC3 0xA9.
    static void put_utf8(std::string& out, unsigned code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Characters other than the quote and the backslash are copied byte for byte, control
    // characters included.
    std::string parse_string() {
        expect('"');
        std::string out;
        while (true) {
            if (at_ >= text_.size()) {
                fail("unterminated string");
            }
            const char c = text_[at_++];
            if (c == '"') {
                return out;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size()) {
                fail("unterminated escape");
            }
            const char e = text_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned code = hex4();
                    if (code >= 0xD800 && code < 0xDC00 && take_word("\\u")) {
                        const unsigned low = hex4();
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    put_utf8(out, code);
                    break;
                }
                default:
                    fail("unknown escape");
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// Keys and strings are copied into the tree, so the text need live only for this call.
Json Json::parse(std::string_view text) { return Parser(text).document(); }

// Throws every time, so the accessors that call it never return a member of the wrong kind.
void Json::wrong_type(const char* wanted) {
    throw std::runtime_error(std::string("JSON: value is not ") + wanted);
}

bool Json::has(std::string_view key) const {
    if (type_ != Type::kObject) {
        return false;
    }
    return std::any_of(members_.begin(), members_.end(),
                       [key](const auto& member) { return member.first == key; });
}

// A linear search that returns the first member with the key, so later duplicates are never
// reached.
const Json& Json::operator[](std::string_view key) const {
    if (type_ != Type::kObject) {
        wrong_type("an object");
    }
    for (const auto& member : members_) {
        if (member.first == key) {
            return member.second;
        }
    }
    throw std::runtime_error("JSON: no member \"" + std::string(key) + "\"");
}

const Json& Json::operator[](std::size_t index) const {
    if (type_ != Type::kArray) {
        wrong_type("an array");
    }
    if (index >= items_.size()) {
        throw std::runtime_error("JSON: index " + std::to_string(index) + " past the end");
    }
    return items_[index];
}

// Arrays count their items and objects their members. Any other type throws.
std::size_t Json::size() const {
    if (type_ == Type::kArray) {
        return items_.size();
    }
    if (type_ == Type::kObject) {
        return members_.size();
    }
    wrong_type("an array or object");
}

const std::string& Json::str() const {
    if (type_ != Type::kString) {
        wrong_type("a string");
    }
    return text_;
}

// Accepts a number or a string, so both 42 and "42" give 42. The whole text must be decimal
// digits: "-1", "1.5", an empty string and any value above 2^64 - 1 all throw.
std::uint64_t Json::u64() const {
    if (type_ != Type::kString && type_ != Type::kNumber) {
        wrong_type("a number");
    }
    std::uint64_t value = 0;
    const char* end = text_.data() + text_.size();
    const auto [stop, error] = std::from_chars(text_.data(), end, value);
    if (error != std::errc() || stop != end || text_.empty()) {
        throw std::runtime_error("JSON: \"" + text_ + "\" is not an unsigned integer");
    }
    return value;
}

bool Json::boolean() const {
    if (type_ != Type::kBool) {
        wrong_type("a boolean");
    }
    return bool_;
}

const std::vector<Json>& Json::items() const {
    if (type_ != Type::kArray) {
        wrong_type("an array");
    }
    return items_;
}

const std::vector<std::pair<std::string, Json>>& Json::members() const {
    if (type_ != Type::kObject) {
        wrong_type("an object");
    }
    return members_;
}

}  // namespace orvex::test
