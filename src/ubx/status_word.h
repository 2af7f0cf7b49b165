#pragma once

#include <cstdint>

// The fields of the solution's status word, the one place that knows their bits: bit 6 IMU
// calibrated, bits 9-10 the attitude filter state, bits 11-12 the RTK filter state. The other
// bits are not interpreted.
namespace orvex {

constexpr bool imu_calibrated(std::uint16_t status_word) {
    return ((status_word >> 6) & 0x1U) != 0;
}

// 0 to 3.
constexpr std::uint8_t attitude_state(std::uint16_t status_word) {
    return static_cast<std::uint8_t>((status_word >> 9) & 0x3U);
}

// 0 to 3.
constexpr std::uint8_t rtk_state(std::uint16_t status_word) {
    return static_cast<std::uint8_t>((status_word >> 11) & 0x3U);
}

// The status word with these fields and every other bit 0; the states are taken modulo 4.
constexpr std::uint16_t make_status_word(bool imu_is_calibrated, unsigned attitude, unsigned rtk) {
    return static_cast<std::uint16_t>((imu_is_calibrated ? 1U << 6 : 0U) | (attitude & 0x3U) << 9 |
                                      (rtk & 0x3U) << 11);
}

}  // namespace orvex
