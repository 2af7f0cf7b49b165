#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace orvex {

// The fusion host's navigation solution (UBX class 0x02, id 0xE0), field by field as sent:
// local frame north-east-down, body frame x forward / y right / z down, angles in degrees.
struct SolutionRecord {
    using Vec3 = std::array<double, 3>;
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    std::uint8_t id = 0;
    std::uint16_t status_word = 0;  // fields read through ubx/status_word.h
    std::uint16_t week = 0;
    double tow = 0.0;  // time of week, s

    // Header values the node carries without interpreting.
    std::int16_t reserved_a = 0;
    double reserved_b = 0.0;
    std::int16_t reserved_c = 0;

    Vec3 pos_llh{};                          // latitude deg, longitude deg, height m
    Vec3 pos_xyz{};                          // ECEF m
    Vec3 pos{};                              // north, east, down m
    Vec3 pos_stddev{};                       // m
    Vec3 vel{};                              // north, east, down m/s
    Vec3 vel_stddev{};                       // m/s
    Vec3 acc{};                              // body x, y, z m/s^2
    Vec3 reserved_vec{};                     // not interpreted
    Vec3 att_euler{};                        // heading, pitch, roll deg
    Vec3 att_euler_stddev{};                 // deg
    double accuracy = 0.0;                   // m
    std::array<double, 12> reserved_tail{};  // not interpreted
    std::uint8_t num_sats = 0;

    // Extension.
    std::uint8_t ref_station_count = 0;
    std::uint8_t aux_block_count = 0;
    std::uint8_t sensor_entry_count = 0;
    Vec3 pos_reference_station{kNaN, kNaN, kNaN};  // NaN unless the host sent a position
    std::array<double, 6> rate_block{kNaN, kNaN, kNaN, kNaN, kNaN, kNaN};  // 0-2: deg/s NED
};

}  // namespace orvex
