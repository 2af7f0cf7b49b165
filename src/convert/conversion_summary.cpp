/*
 * Counts solutions as a run publishes or refuses them, and prints the run's closing report.
 * Tally::note is called once per solution record and keeps the first and last UTC time of
 * published records only. print_summary reads the input's byte count, the frame counts, the tally,
 * each output's sink and bag parts and the table's name, and writes indented lines to the stream.
 * Per-topic message counts are printed once when every output agrees, else under each output's own
 * files.
 */
#include "convert/conversion_summary.h"

#include <iomanip>
#include <string_view>

#include "convert/converter_text.h"
#include "convert/recording.h"

namespace orvex {
namespace {

// A run in which no published record gave a UTC time prints "-" here.
std::string format_utc_line(const std::optional<UnixTime>& utc) {
    return utc ? format_utc(utc->sec, utc->nsec) : std::string("-");
}

// Each topic is left-aligned in a 48-wide column after a double indent; setw applies to the topic
// only, so the count follows directly.
void print_topic_counts(std::ostream& out, const OfflineSink& sink) {
    const std::string_view indent = "   ";
    for (const auto& [topic, count] : sink.topic_counts()) {
        out << indent << indent << std::left << std::setw(48) << topic << std::right << count
            << '\n';
    }
}

}  // namespace

void Tally::note(const SolutionRecord& record, bool published, int leap_seconds) {
    // A refused record only raises refused; its time is never converted.
    if (!published) {
        ++refused;
        return;
    }
    ++written;
    // A published record whose week and time of week give no UTC still counts as written but
    // leaves both bounds unchanged.
    const std::optional<UnixTime> utc = utc_from_gnss(record.week, record.tow, leap_seconds);
    if (utc) {
        // first_utc is set once, by the first such record; last_utc follows every one, so the
        // bounds are in arrival order, not sorted.
        if (!first_utc) {
            first_utc = utc;
        }
        last_utc = utc;
    }
}

void print_summary(std::ostream& out, const InputStream& input, const FrameCounts& frames,
                   const Tally& tally, const std::vector<WrittenOutput>& outputs,
                   const std::string* csv, std::uint64_t csv_size) {
    const std::string_view indent = "   ";
    // Other classes are derived as all frames less solution frames: 120 frames with 100 solution
    // frames print 20.
    out << converter_text::kSummary << '\n'
        << indent << "bytes read: " << input.bytes_read() << '\n'
        << indent << "frames: " << frames.solution_frames << " solution, " << frames.bad_checksum
        << " with a bad checksum, " << frames.frames - frames.solution_frames
        << " of other classes\n"
        << indent << "bytes at the end in no complete frame: " << tally.trailing_bytes << '\n'
        << indent << "solutions: " << tally.written << " written, " << tally.refused
        << " refused (time not valid)\n"
        << indent << "first UTC: " << format_utc_line(tally.first_utc) << '\n'
        << indent << "last UTC:  " << format_utc_line(tally.last_utc) << '\n';
    // The outputs get the same messages; only split parts (each with its own path) can make
    // their counts differ, and then each output's are listed after its files.
    bool same_counts = true;
    // Once one output's counts differ from the first output's, same_counts stays false; with no
    // outputs it stays true but the shared list below is skipped.
    for (const WrittenOutput& output : outputs) {
        same_counts =
            same_counts && output.sink->topic_counts() == outputs.front().sink->topic_counts();
    }
    if (!outputs.empty() && same_counts) {
        out << indent << "messages per topic:\n";
        print_topic_counts(out, *outputs.front().sink);
    }
    for (const WrittenOutput& output : outputs) {
        // An output may hold several files (split parts), each listed with its format, path and
        // size.
        for (const auto& [path, size] : output.bags->sizes()) {
            out << indent << format_name(output.bags->format()) << ": " << path << ", " << size
                << " bytes\n";
        }
        if (!same_counts) {
            out << indent << "messages per topic in these:\n";
            print_topic_counts(out, *output.sink);
        }
    }
    // A null csv means no table; csv_size is then not printed.
    if (csv != nullptr) {
        out << indent << "table: " << *csv << ", " << csv_size << " bytes\n";
    }
}

}  // namespace orvex
