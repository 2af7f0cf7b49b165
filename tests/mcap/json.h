#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex::test {

// A parsed JSON document, enough to read what the reader scripts print: objects keep their
// key order, numbers keep their text. Access to a missing key or a value of another type
// throws std::runtime_error naming the path, so a failing test says what was absent.
class Json {
public:
    enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

    // Throws std::runtime_error with the offset of the first malformed character.
    static Json parse(std::string_view text);

    Type type() const { return type_; }
    bool has(std::string_view key) const;
    const Json& operator[](std::string_view key) const;
    const Json& operator[](std::size_t index) const;
    std::size_t size() const;  // of an array or object

    const std::string& str() const;  // a string's value
    std::uint64_t u64() const;       // an unsigned integer, given as a number or a string
    bool boolean() const;
    const std::vector<Json>& items() const;
    const std::vector<std::pair<std::string, Json>>& members() const;

private:
    class Parser;
    [[noreturn]] static void wrong_type(const char* wanted);

    Type type_ = Type::kNull;
    std::string text_;  // a string's value or a number's literal
    bool bool_ = false;
    std::vector<Json> items_;
    std::vector<std::pair<std::string, Json>> members_;
};

}  // namespace orvex::test
