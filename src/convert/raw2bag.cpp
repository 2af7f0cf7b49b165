/*
 * Runs one whole conversion. It opens the inputs and claims every output name against the inputs,
 * the settings files and the other outputs. It then builds the bag part writers and an optional
 * CSV writer, and wires one OfflineSink per output behind a publisher and a receive pipeline. The
 * input is read in blocks until it ends or a stop signal arrives. After that the writers are
 * finished and closed, and all files are committed together only when at least one solution was
 * written. Every failure, whether thrown or detected, ends as one line on `err` and status 1.
 */
#include "convert/raw2bag.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "convert/bag_parts.h"
#include "convert/conversion_summary.h"
#include "convert/converter_text.h"
#include "convert/csv_writer.h"
#include "convert/input_stream.h"
#include "convert/offline_sink.h"
#include "convert/output_clashes.h"
#include "convert/output_warnings.h"
#include "convert/progress_line.h"
#include "io/atomic_output.h"
#include "io/same_file.h"
#include "io/stop_signals.h"
#include "solution/fan_out_sink.h"
#include "solution/receive_pipeline.h"
#include "solution/solution_publisher.h"

namespace orvex {
namespace {

// One mebibyte per read; the buffer is allocated once and reused on every pass of the read loop.
constexpr std::size_t kReadBlock = 1 << 20;

// A taken name and a name that is not a file are reported as the path followed by their text; any
// other output error gets the cannot-write prefix before the error's own text.
std::string output_error_text(const io::OutputError& error) {
    if (error.name_taken()) {
        return error.path() + std::string(converter_text::kExists);
    }
    if (error.not_a_file()) {
        return error.path() + std::string(converter_text::kNotAFile);
    }
    return std::string(converter_text::kCannotWrite) + error.what();
}

}  // namespace

int run_conversion(const ConverterOptions& options, const Settings& settings, std::ostream& out,
                   std::ostream& err, std::ostream* progress) {
    // Lives for the whole run, so that the read loop and the step before the commit can ask
    // requested().
    const io::StopSignals stop_signals(true);

    // Writes the prefixed message and returns 1, so that each error path reads `return fail(...)`.
    const auto fail = [&err](std::string_view message) {
        err << converter_text::kError << message << std::endl;
        return 1;
    };

    try {
        InputStream input(options.inputs);
        report_leftovers(options, out);
        // No output may be an input (a settings file read included) or another output, with
        // or without --force: checked for the names known now, for every name that a part of
        // a split output would take, and for each part again when it is opened.
        std::vector<io::NamedInput> inputs = input.named_inputs();
        // Settings files are added by file identity, so that an output naming one of them, under
        // any name, clashes like an input would.
        const std::vector<SettingsFile> read_files = settings_files(options);
        for (const auto& [name, label] : read_files) {
            inputs.push_back({label, io::identity_of(name)});
        }
        // Checks the names that later parts of a split output would take, before anything is
        // opened or read.
        if (const auto clash = split_part_clash(options, read_files)) {
            return fail(*clash);
        }
        // A clash found by `claim` is thrown as a runtime_error and ends up in the std::exception
        // handler at the bottom.
        io::OutputClaims claims(inputs);
        const auto claim = [&claims](const std::string& path, const std::string& label) {
            if (const auto clash = claims.claim(path, label)) {
                throw std::runtime_error(clash_text(*clash));
            }
        };
        // Only part 0 of each output is claimed here; later parts are claimed by the callback
        // below when BagParts opens them.
        for (const OutputFile& output : options.outputs) {
            const std::string first =
                BagParts::part_path(output.path, output.format.format, options.split, 0);
            claim(first, part_label(output.path, first, options.split, 0));
        }
        if (options.csv_to_stdout) {
            // Standard output is claimed through its descriptor's path, so that an output file
            // that is the file behind standard output clashes with it.
            claim("/proc/self/fd/1", std::string(converter_text::kStandardOutput));
        } else if (!options.csv_path.empty()) {
            claim(options.csv_path, options.csv_path);
        }
        std::vector<std::unique_ptr<BagParts>> bags;
        for (const OutputFile& output : options.outputs) {
            // The callback holds references to `claim`, to the loop's `output` element and to
            // `options`, all of which outlive `bags`; index 0 is skipped because it was claimed
            // above.
            bags.push_back(std::make_unique<BagParts>(
                output.path, options.force, output.format, settings, options.split,
                [&claim, &output, &options](const std::string& path, std::size_t index) {
                    if (index > 0) {
                        claim(path, part_label(output.path, path, options.split, index));
                    }
                }));
        }
        std::unique_ptr<io::AtomicOutput> csv_file;
        std::unique_ptr<CsvWriter> csv;
        // The table on standard output is written straight to the descriptor, while a named table
        // goes through an AtomicOutput so that it commits with the bags.
        if (options.csv_to_stdout) {
            csv = std::make_unique<CsvWriter>(
                STDOUT_FILENO, std::string(converter_text::kStandardOutput), settings);
        } else if (!options.csv_path.empty()) {
            csv_file = std::make_unique<io::AtomicOutput>(options.csv_path, options.force);
            csv = std::make_unique<CsvWriter>(csv_file->fd(), options.csv_path, settings);
        }

        // A split bag's sink keeps each part's path itself: the pipeline needs the newest pose
        // only.
        Settings pipeline_settings = settings;
        if (options.split.splits()) {
            pipeline_settings.path_max_length = 1;
        }
        // One sink per output file, the table with the first; several outputs are fed the same
        // messages through one fan-out.
        std::vector<std::unique_ptr<OfflineSink>> sinks;
        // Makes at least one sink, so that a run with only a table still has an end. For example,
        // two bags and a table give sinks 0 and 1, with the table on sink 0.
        for (std::size_t i = 0; i < std::max<std::size_t>(bags.size(), 1); ++i) {
            sinks.push_back(std::make_unique<OfflineSink>(
                settings, i < bags.size() ? bags[i].get() : nullptr, i == 0 ? csv.get() : nullptr));
        }
        std::optional<FanOutSink> all;
        // A single sink is handed to the publisher directly; the fan-out exists only for two or
        // more.
        if (sinks.size() > 1) {
            std::vector<SolutionSink*> ends;
            ends.reserve(sinks.size());
            for (const auto& sink : sinks) {
                ends.push_back(sink.get());
            }
            all.emplace(std::move(ends));
        }
        SolutionPublisher publisher(pipeline_settings, out,
                                    all ? static_cast<SolutionSink&>(*all) : *sinks.front());
        Tally tally;
        // Every record, published or refused, is counted, so that `written` and `refused` are
        // known for the checks after the loop.
        publisher.set_solution_observer(
            [&tally, &settings](const SolutionRecord& record, bool published) {
                tally.note(record, published, settings.leap_seconds);
            });

        ReceivePipeline pipeline(publisher);

        ProgressLine progress_line(progress);
        std::vector<std::uint8_t> block(kReadBlock);
        Ros2TimeWarning ros2_time_warning;
        // The stop flag is checked before each read, so a signal ends the loop after the block in
        // hand has been fed.
        while (!io::StopSignals::requested() && !input.done()) {
            const std::size_t got = input.read(block.data(), block.size());
            pipeline.feed(block.data(), got);
            ros2_time_warning.check(bags, out);
            progress_line.update(input, tally, false);
        }
        // Frames may wait behind a false start that the input ended before; a truncated last
        // frame is counted.
        pipeline.finish();
        ros2_time_warning.check(bags, out);
        // Read only after finish(), which may still consume bytes held back by the pipeline.
        tally.trailing_bytes = pipeline.bytes_after_last_frame();
        progress_line.update(input, tally, true);
        // An interrupted run returns before the sinks finish and the writers close, so nothing is
        // committed.
        if (io::StopSignals::requested()) {
            return fail(converter_text::kInterrupted);
        }
        for (const auto& offline_sink : sinks) {
            offline_sink->finish();
        }
        for (const auto& parts : bags) {
            parts->close();
        }
        if (csv) {
            csv->close();
        }

        // Distinguishes input with no solution frame at all from input whose solutions were all
        // refused.
        if (pipeline.counts().solution_frames == 0) {
            return fail(converter_text::kNoSolutionFrame);
        }
        if (tally.written == 0) {
            return fail(std::string(converter_text::kAllRefusedStart) +
                        std::to_string(tally.refused) +
                        std::string(converter_text::kAllRefusedEnd));
        }
        // Read after close(), so the size includes everything the writer flushed on closing.
        const std::uint64_t csv_size = csv ? csv->bytes_written() : 0;
        std::vector<io::AtomicOutput*> files;
        std::vector<WrittenOutput> written;
        // Sink i is paired with bag i for the summary. When there are no bags, the loop is empty
        // and the table is reported through csv_name alone.
        for (std::size_t i = 0; i < bags.size(); ++i) {
            const std::vector<io::AtomicOutput*> parts = bags[i]->files();
            files.insert(files.end(), parts.begin(), parts.end());
            written.push_back({sinks[i].get(), bags[i].get()});
        }
        if (csv_file) {
            files.push_back(csv_file.get());
        }
        // Checked again, so that a signal that arrived while the writers were closing still
        // prevents the commit.
        if (io::StopSignals::requested()) {
            return fail(converter_text::kInterrupted);
        }
        // Finishes, renames and syncs all files as one step; if any of them fails, every rename
        // done so far is undone and the error is rethrown.
        io::commit_together(files);
        const std::string csv_name =
            options.csv_to_stdout ? std::string(converter_text::kStandardOutput) : options.csv_path;
        print_summary(out, input, pipeline.counts(), tally, written, csv ? &csv_name : nullptr,
                      csv_size);
        warn_stale_parts(options, bags, out);
        // A summary that cannot be written (a closed pipe) is a failure like any output's.
        errno = 0;
        out.flush();
        if (!out) {
            const int error_number = errno != 0 ? errno : EIO;
            return fail(std::string(converter_text::kStandardOutput) + ": " +
                        std::generic_category().message(error_number));
        }
        return 0;
    } catch (const io::OutputError& e) {
        return fail(output_error_text(e));
    } catch (const std::system_error& e) {
        // A failed write: its text names the output; standard output is named as it is.
        const std::string what = e.what();
        // A prefix test: the error text starts with the standard output's name and is then passed
        // on without the cannot-write prefix.
        if (what.rfind(converter_text::kStandardOutput, 0) == 0) {
            return fail(what);
        }
        return fail(std::string(converter_text::kCannotWrite) + what);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace orvex
