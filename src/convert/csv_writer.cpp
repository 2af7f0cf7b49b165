/*
 * Writes solution records as CSV rows into a 1 MiB buffer, which is written to the descriptor
 * whenever the next piece might not fit. The constructor writes the header, adding the
 * angular-rate and reference-station columns only when the settings enable them. write_row tests
 * the same two flags, so each row has the header's columns. Each put_ call for a field adds a
 * comma unless it opens the row, and end_row resets that state. close() writes whatever is still
 * buffered.
 */
#include "convert/csv_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "io/write_all.h"
#include "solution/gnss_time.h"
#include "ubx/status_word.h"

namespace orvex {
namespace {

constexpr std::size_t kBufferSize = 1 << 20;
// The room each field reserves before it is written straight into the buffer.
constexpr std::size_t kLongestField = 64;  // a double, a UTC time or a number

constexpr const char* kHeader =
    "week,tow_s,utc_unix_s,utc_iso8601,id,att_state,rtk_state,imu_calibrated,num_sats,"
    "lat_deg,lon_deg,height_m,ecef_x_m,ecef_y_m,ecef_z_m,"
    "pos_north_m,pos_east_m,pos_down_m,"
    "pos_stddev_north_m,pos_stddev_east_m,pos_stddev_down_m,"
    "vel_north_m_s,vel_east_m_s,vel_down_m_s,"
    "vel_stddev_north_m_s,vel_stddev_east_m_s,vel_stddev_down_m_s,"
    "acc_x_m_s2,acc_y_m_s2,acc_z_m_s2,"
    "heading_deg,pitch_deg,roll_deg,"
    "heading_stddev_deg,pitch_stddev_deg,roll_stddev_deg,"
    "accuracy_m";
// These suffixes carry their own leading comma, since put_text adds none; their order must match
// write_row's.
constexpr const char* kRateHeader = ",ang_rate_north_deg_s,ang_rate_east_deg_s,ang_rate_down_deg_s";
constexpr const char* kStationHeader =
    ",ref_station_lat_deg,ref_station_lon_deg,ref_station_height_m";

}  // namespace

CsvWriter::CsvWriter(int fd, std::string name, const Settings& settings)
    : fd_(fd),
      name_(std::move(name)),
      settings_(settings),
      rate_columns_(settings.enable_odom || settings.publish_imu),
      station_columns_(settings.publish_ref_station),
      buffer_(kBufferSize) {
    put_text(kHeader);
    if (rate_columns_) {
        put_text(kRateHeader);
    }
    if (station_columns_) {
        put_text(kStationHeader);
    }
    end_row();
}

void CsvWriter::write_row(const SolutionRecord& r) {
    put_unsigned(r.week);
    put_double(r.tow);
    // The UTC columns use the settings' leap seconds; when no UTC can be derived, both stay empty
    // as ",,".
    const std::optional<UnixTime> utc = utc_from_gnss(r.week, r.tow, settings_.leap_seconds);
    if (utc) {
        // Both UTC fields are written straight into the buffer with no check of their own, so room
        // for both is reserved at once.
        if (used_ + 2 * kLongestField > buffer_.size()) {
            flush();
        }
        char* const start = buffer_.data() + used_;
        char* at = start;
        *at++ = ',';
        at = put_unix_time(at, utc->sec, utc->nsec);
        *at++ = ',';
        at = put_utc_iso8601(at, utc->sec, utc->nsec);
        used_ += static_cast<std::size_t>(at - start);
    } else {
        put_text(",,");
    }
    put_unsigned(r.id);
    put_unsigned(attitude_state(r.status_word));
    put_unsigned(rtk_state(r.status_word));
    put_unsigned(imu_calibrated(r.status_word) ? 1U : 0U);
    put_unsigned(r.num_sats);
    // The values of each array follow in header order, from position through attitude standard
    // deviations.
    for (const auto* v : {&r.pos_llh, &r.pos_xyz, &r.pos, &r.pos_stddev, &r.vel, &r.vel_stddev,
                          &r.acc, &r.att_euler, &r.att_euler_stddev}) {
        for (const double value : *v) {
            put_double(value);
        }
    }
    put_double(r.accuracy);
    if (rate_columns_) {
        // Only the first three rate_block entries are written, one for each rate column of the
        // header.
        for (std::size_t i = 0; i < 3; ++i) {
            put_double(r.rate_block[i]);
        }
    }
    if (station_columns_) {
        for (const double value : r.pos_reference_station) {
            put_double(value);
        }
    }
    end_row();
    ++rows_;
}

void CsvWriter::put_double(double value) {
    if (used_ + kLongestField > buffer_.size()) {
        flush();
    }
    char* at = buffer_.data() + used_;
    if (!row_start_) {
        *at++ = ',';
    }
    row_start_ = false;
    // NaN is written as the three letters nan, whatever its sign bit.
    if (std::isnan(value)) {
        std::copy_n("nan", 3, at);
        at += 3;
    } else {
        // The buffer's end bounds to_chars; the room reserved above keeps it from running short.
        at = std::to_chars(at, buffer_.data() + buffer_.size(), value).ptr;
    }
    used_ = static_cast<std::size_t>(at - buffer_.data());
}

void CsvWriter::put_unsigned(std::uint64_t value) {
    if (used_ + kLongestField > buffer_.size()) {
        flush();
    }
    char* at = buffer_.data() + used_;
    if (!row_start_) {
        *at++ = ',';
    }
    row_start_ = false;
    at = std::to_chars(at, buffer_.data() + buffer_.size(), value).ptr;
    used_ = static_cast<std::size_t>(at - buffer_.data());
}

void CsvWriter::put_text(const char* text) {
    const std::size_t length = std::strlen(text);
    // put_text assumes the text fits in an empty buffer.
    if (used_ + length > buffer_.size()) {
        flush();
    }
    std::memcpy(buffer_.data() + used_, text, length);
    used_ += length;
}

void CsvWriter::end_row() {
    put_text("\n");
    row_start_ = true;
}

void CsvWriter::flush() {
    // write_all gets the name for its messages; bytes_written_ counts only bytes handed to it.
    io::write_all(fd_, buffer_.data(), used_, name_);
    bytes_written_ += used_;
    used_ = 0;
}

// Only flushes; the descriptor is not closed here.
void CsvWriter::close() { flush(); }

}  // namespace orvex
