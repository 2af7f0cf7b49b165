#include "convert/bag_parts.h"

namespace orvex {

BagParts::BagParts(std::string path, bool replace, RecordingFormat format, const Settings& settings,
                   SplitRule rule, NameCheck check_name)
    : path_(std::move(path)),
      replace_(replace),
      format_(format),
      settings_(settings),
      rule_(rule),
      check_name_(std::move(check_name)) {
    open_part();
}

std::string BagParts::part_path(const std::string& path, OutputFormat format, const SplitRule& rule,
                                std::size_t index) {
    if (!rule.splits()) {
        return path;
    }
    const std::string_view kSuffix = extension_of(format);
    const bool has_suffix =
        path.size() >= kSuffix.size() &&
        path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
    const std::string stem = has_suffix ? path.substr(0, path.size() - kSuffix.size()) : path;
    return stem + "_" + std::to_string(index) + std::string(kSuffix);
}

bool BagParts::part_full(const ros::Time& stamp) const {
    if (!part_start_) {
        return false;  // a part holds at least one solution
    }
    if (rule_.duration_ns &&
        static_cast<std::int64_t>(stamp.toNSec() - part_start_->toNSec()) > *rule_.duration_ns) {
        return true;
    }
    return rule_.size_bytes &&
           writer_->bytes_written() + writer_->bytes_pending() >= *rule_.size_bytes;
}

void BagParts::begin_solution(const ros::Time& stamp) {
    if (!part_start_) {
        part_start_ = stamp;
    }
}

void BagParts::next_part() {
    close_part();
    open_part();
}

void BagParts::close() {
    if (writer_) {
        close_part();
    }
}

std::vector<io::AtomicOutput*> BagParts::files() const {
    std::vector<io::AtomicOutput*> files;
    for (const auto& file : files_) {
        files.push_back(file.get());
    }
    return files;
}

void BagParts::open_part() {
    const std::string path = part_path(path_, format_.format, rule_, files_.size());
    if (check_name_) {
        check_name_(path);
    }
    files_.push_back(std::make_unique<io::AtomicOutput>(path, replace_));
    writer_ = make_recording_writer(format_, files_.back()->fd(), path, settings_);
    part_start_.reset();
}

void BagParts::close_part() {
    writer_->close();
    sizes_.emplace_back(files_.back()->path(), writer_->bytes_written());
    writer_.reset();
    files_.back()->finish();
}

}  // namespace orvex
