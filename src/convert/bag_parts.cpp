/*
 * Writes a recording as one file or as a numbered series of parts. The constructor opens part 0,
 * so current() is usable at once. Each part pairs an AtomicOutput, holding the file under its
 * temporary name, with a RecordingWriter on its descriptor. part_full reads the start stamp that
 * begin_solution records, and it is false on a fresh part until the first begin_solution.
 * close_part closes the writer, records the part's final size and adds its chunk byte counts to
 * the totals part_full uses to estimate compression. part_path builds part names and part_index
 * recognizes them.
 */
#include "convert/bag_parts.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "io/same_file.h"

namespace orvex {

BagParts::BagParts(std::string path, bool replace, RecordingFormat format, const Settings& settings,
                   SplitRule rule, NameCheck check_name)
    : path_(std::move(path)),
      replace_(replace),
      format_(format),
      settings_(settings),
      rule_(rule),
      check_name_(std::move(check_name)) {
    // check_name_ runs for part 0 here, so a refused name throws out of the constructor.
    open_part();
}

std::string BagParts::part_path(const std::string& path, OutputFormat format, const SplitRule& rule,
                                std::size_t index) {
    // Unsplit output keeps its name as given, with or without the suffix.
    if (!rule.splits()) {
        return path;
    }
    const std::string_view kSuffix = extension_of(format);
    const bool has_suffix =
        path.size() >= kSuffix.size() &&
        path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
    // With the .bag extension, "run.bag" and "run" both give "run_3.bag" for index 3.
    const std::string stem = has_suffix ? path.substr(0, path.size() - kSuffix.size()) : path;
    return stem + "_" + std::to_string(index) + std::string(kSuffix);
}

std::optional<std::size_t> BagParts::part_index(const std::string& path, OutputFormat format,
                                                const std::string& other) {
    const std::string_view suffix = extension_of(format);
    const std::size_t slash = other.rfind('/');
    const std::string_view name =
        std::string_view(other).substr(slash == std::string::npos ? 0 : slash + 1);
    // A name that is only the suffix, or lacks it, is not a part.
    if (name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    const std::string_view stem = name.substr(0, name.size() - suffix.size());
    const std::size_t underscore = stem.rfind('_');
    if (underscore == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view digits = stem.substr(underscore + 1);
    // Parts are numbered as std::to_string writes: no sign, no leading zero.
    if (digits.empty() || digits.size() > 18 || (digits.size() > 1 && digits.front() == '0') ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::size_t index = 0;
    for (const char digit : digits) {
        index = index * 10 + static_cast<std::size_t>(digit - '0');
    }
    // Any rule that splits sends part_path down the numbered branch. Rebuilding the name from
    // `path` and comparing normalized paths also rejects a name with a different stem or folder,
    // such as "other_3.bag" for "run.bag".
    SplitRule split;
    split.duration_ns = 1;
    if (io::normal_path(part_path(path, format, split, index)) != io::normal_path(other)) {
        return std::nullopt;
    }
    return index;
}

bool BagParts::part_full(const msg::Time& stamp) const {
    if (!part_start_) {
        return false;  // a part holds at least one solution
    }
    // The comparison is strictly greater. With 60 s parts starting at 100 s, a solution at 160 s
    // still fits, and one a nanosecond later begins a new part.
    if (rule_.duration_ns &&
        static_cast<std::int64_t>(stamp.to_nsec() - part_start_->to_nsec()) > *rule_.duration_ns) {
        return true;
    }
    if (!rule_.size_bytes) {
        return false;
    }
    // The open chunk counts at the ratio the chunks of this run compressed to so far, at its
    // full size before the first: the estimate errs by less than one chunk.
    const std::uint64_t in = chunk_bytes_in_ + writer_->chunk_bytes_in();
    const std::uint64_t out = chunk_bytes_out_ + writer_->chunk_bytes_out();
    // The ratio is capped at 1 and is 1 before any chunk has been written. With 1000 bytes in and
    // 250 out so far, the open chunk is counted at a quarter of its size.
    const double ratio =
        in == 0 ? 1.0 : std::min(1.0, static_cast<double>(out) / static_cast<double>(in));
    // Reaching size_bytes exactly already counts as full.
    return writer_->bytes_written() + writer_->bytes_pending(ratio) >= *rule_.size_bytes;
}

void BagParts::begin_solution(const msg::Time& stamp) {
    if (!part_start_) {
        part_start_ = stamp;
    }
    // Seconds above 2147483647 do not fit the int32 sec of builtin_interfaces/Time. The flag is
    // never reset, so it covers every part.
    if (format_.format == OutputFormat::kMcap && format_.mcap_profile == McapProfile::kRos2 &&
        stamp.sec > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        stamp_beyond_ros2_time_ = true;
    }
}

void BagParts::next_part() {
    // Closing first leaves files_.size() as the next index for open_part.
    close_part();
    open_part();
}

void BagParts::close() {
    // close_part empties writer_, so a second close does nothing.
    if (writer_) {
        close_part();
    }
}

std::vector<io::AtomicOutput*> BagParts::files() const {
    std::vector<io::AtomicOutput*> files;
    // The pointers are owned by files_ and stay valid while this object lives.
    for (const auto& file : files_) {
        files.push_back(file.get());
    }
    return files;
}

void BagParts::open_part() {
    const std::string path = part_path(path_, format_.format, rule_, files_.size());
    if (check_name_) {
        // The check runs before the AtomicOutput exists, so a refusal creates no file for that
        // part.
        check_name_(path, files_.size());
    }
    files_.push_back(std::make_unique<io::AtomicOutput>(path, replace_));
    writer_ = make_recording_writer(format_, files_.back()->fd(), path, settings_);
    part_start_.reset();
}

void BagParts::close_part() {
    // The writer is closed first so that its final bytes and counts are complete before they are
    // read. The file is finished only after the writer is released.
    writer_->close();
    // The totals run over the whole recording, so later parts estimate with the compression of
    // every earlier chunk.
    chunk_bytes_in_ += writer_->chunk_bytes_in();
    chunk_bytes_out_ += writer_->chunk_bytes_out();
    sizes_.emplace_back(files_.back()->path(), writer_->bytes_written());
    writer_.reset();
    files_.back()->finish();
}

}  // namespace orvex
