#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "ubx/solution_record.h"

namespace orvex {

// Writes one table row per solution to an open file descriptor, with large writes: a header
// row naming each column with its unit, then the solution's fields as the host sent them
// (degrees, metres, NED), its week, time of week and UTC. Doubles are printed in their
// shortest form that reads back to the same bits; NaN and infinities as "nan", "inf", "-inf".
// The angular rate and the reference station columns are present only when the settings
// decode them. Every failed write throws std::system_error with the errno and the name given
// for messages.
class CsvWriter {
public:
    CsvWriter(int fd, std::string name, const Settings& settings);

    void write_row(const SolutionRecord& record);
    // Writes what is still buffered.
    void close();

    std::uint64_t rows() const { return rows_; }
    std::uint64_t bytes_written() const { return bytes_written_; }

private:
    void put_double(double value);
    void put_unsigned(std::uint64_t value);
    void put_text(const char* text);  // as it is, no separator
    void end_row();
    void flush();

    int fd_;
    std::string name_;
    const Settings& settings_;
    bool rate_columns_;
    bool station_columns_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    bool row_start_ = true;  // the next field begins a row: no separator before it
    std::uint64_t rows_ = 0;
    std::uint64_t bytes_written_ = 0;
};

}  // namespace orvex
