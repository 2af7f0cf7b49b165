#pragma once

// Populated ROS 1 messages of every type that goes out, their ROS 2 CDR payloads, and the ROS 2
// fields each payload must decode to, for the tests of the encoder.

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "cdr/ros2_types.h"

namespace orvex::cdr_cases {

using Bytes = std::vector<std::uint8_t>;

// "00 01 0a" -> {0x00, 0x01, 0x0a}
Bytes from_hex(const std::string& hex);

msg::Time make_time(std::uint32_t sec, std::uint32_t nsec);
msg::Header make_header(std::uint32_t seq, std::uint32_t sec, std::uint32_t nsec,
                        const std::string& frame_id);
msg::Pose make_pose(double x, double y, double z, double qw);
msg::TransformStamped make_transform(const std::string& frame, const std::string& child,
                                     std::uint32_t sec, double x);

inline const double kNaN = std::nan("");
inline const double kInf = std::numeric_limits<double>::infinity();

// What a field should decode to: integer, float64, string or boolean.
using Value = std::variant<std::int64_t, double, std::string, bool>;
// By path: field names and array indices joined with '.'; "<array>#length" for each array.
using Fields = std::map<std::string, Value>;

struct DecodeCase {
    std::string name;
    const Ros2TypeInfo* type = nullptr;
    Bytes payload;
    Fields expected;
};

// Every type, with negative values, NaN and infinities where the type allows them, empty and
// non-empty strings and sequences, and strings of lengths that leave every alignment gap.
std::vector<DecodeCase> decode_cases();

}  // namespace orvex::cdr_cases
