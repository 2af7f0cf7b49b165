#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/recording.h"
#include "io/atomic_output.h"
#include "msg/time.h"
#include "settings/settings.h"

namespace orvex {

// When a bag is split into parts, as rosbag record --split does: a part ends before the first
// solution stamped more than `duration_ns` after the part's first, or before the solution that
// would take it to `size_bytes` or beyond, counting what the file holds and what the writer
// still holds in memory (the open chunk at its size before compression, and the index that
// closes the file). Neither given: one bag.
struct SplitRule {
    std::optional<std::int64_t> duration_ns;
    std::optional<std::uint64_t> size_bytes;
    bool splits() const { return duration_ns.has_value() || size_bytes.has_value(); }
};

// The output file (bag or MCAP), or the series of parts NAME_0.bag, NAME_1.bag, ... ("NAME.bag"
// given, as rosbag record --split names them; NAME_0.mcap, ... for MCAP), each complete. Every file
// stays under its temporary name until the caller commits files() together; a finished part is
// flushed to the disk and closed at once.
class BagParts {
public:
    // Called with each part's final name and index before the part is created; may throw to
    // refuse it.
    using NameCheck = std::function<void(const std::string& path, std::size_t index)>;

    // `settings` must outlive the parts.
    BagParts(std::string path, bool replace, RecordingFormat format, const Settings& settings,
             SplitRule rule, NameCheck check_name);

    // The final name of the file, or of part `index`.
    static std::string part_path(const std::string& path, OutputFormat format,
                                 const SplitRule& rule, std::size_t index);

    // Which part of a split `path` the name `other` is (any spelling of its folder), if any:
    // another output or an input that a part would clash with once the split reaches it.
    static std::optional<std::size_t> part_index(const std::string& path, OutputFormat format,
                                                 const std::string& other);

    bool splits() const { return rule_.splits(); }
    OutputFormat format() const { return format_.format; }
    RecordingWriter& current() { return *writer_; }
    // Whether a solution stamped `stamp` must begin a new part.
    bool part_full(const msg::Time& stamp) const;
    // Notes a solution that goes into the current part.
    void begin_solution(const msg::Time& stamp);
    // Whether a solution so far was stamped after what ROS 2's builtin_interfaces/Time holds
    // (int32 seconds: 2038-01-19T03:14:07Z) in an MCAP file with the ros2 profile.
    bool stamp_beyond_ros2_time() const { return stamp_beyond_ros2_time_; }
    // Closes the current part and opens the next.
    void next_part();
    // Closes the last part.
    void close();

    std::vector<io::AtomicOutput*> files() const;
    // Final name and size of every part so far.
    const std::vector<std::pair<std::string, std::uint64_t>>& sizes() const { return sizes_; }

private:
    void open_part();
    void close_part();

    std::string path_;
    bool replace_;
    RecordingFormat format_;
    const Settings& settings_;
    SplitRule rule_;
    NameCheck check_name_;
    std::vector<std::unique_ptr<io::AtomicOutput>> files_;
    std::unique_ptr<RecordingWriter> writer_;
    std::vector<std::pair<std::string, std::uint64_t>> sizes_;
    std::optional<msg::Time> part_start_;  // stamp of the current part's first solution
    // The closed parts' chunks before and after compression.
    std::uint64_t chunk_bytes_in_ = 0;
    std::uint64_t chunk_bytes_out_ = 0;
    bool stamp_beyond_ros2_time_ = false;
};

}  // namespace orvex
