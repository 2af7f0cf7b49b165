/*
 * Turns the host's argument list into a HostOptions in one pass, then cross-checks it.
 * ArgumentReader hands out each option name and takes its value right after it, converting and
 * range-checking it so that every error names the option and the rejected text. The loop fills
 * fields as options appear, so a repeated option overwrites the earlier value, except the noise
 * options, which refuse a second appearance. After the loop, options that exclude or need each
 * other are checked.
 */
#include "tools/host_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include <arpa/inet.h>

namespace orvex::sim {

namespace {

// Walks the argument list; every value is checked where it is taken.
class ArgumentReader {
public:
    // Keeps a reference to args, so the vector must outlive the reader; at_ is the index of the
    // next unread argument.
    explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}

    bool done() const { return at_ >= args_.size(); }
    const std::string& option() { return args_[at_++]; }

    // The next argument is taken as the value whatever it looks like; the numeric readers then
    // refuse a following option name as malformed.
    std::string text(const std::string& name) {
        if (done()) {
            throw std::invalid_argument(name + " needs a value");
        }
        return args_[at_++];
    }

    std::int64_t integer(const std::string& name, std::int64_t min, std::int64_t max) {
        const std::string value = text(name);
        char* end = nullptr;
        // strtoll and strtod set errno only on failure, so it is cleared first to tell a fresh
        // range error from an old one.
        errno = 0;
        // strtoll skips leading white space and takes a sign, so " 7" and "+7" pass, while "7x"
        // leaves end on a non-NUL byte and is refused; an empty string leaves end at the
        // terminator, hence the separate emptiness test.
        const long long parsed = std::strtoll(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno != 0 || parsed < min || parsed > max) {
            throw std::invalid_argument(name + " takes a whole number from " + std::to_string(min) +
                                        " to " + std::to_string(max) + ", not \"" + value + "\"");
        }
        return parsed;
    }

    double real(const std::string& name, double min, double max) {
        const std::string value = text(name);
        char* end = nullptr;
        errno = 0;
        const double parsed = std::strtod(value.c_str(), &end);
        // isfinite refuses "inf" and "nan", which strtod accepts; NaN would pass both range
        // comparisons, as it compares false with min and max.
        if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(parsed) || parsed < min ||
            parsed > max) {
            throw std::invalid_argument(name + " takes a number from " + trimmed(min) + " to " +
                                        trimmed(max) + ", not \"" + value + "\"");
        }
        return parsed;
    }

private:
    // Formats a bound without trailing zeros: std::to_string gives six decimals, so 10000.0
    // becomes "10000.000000", cut after the last nonzero character to "10000.", then the dot goes,
    // giving "10000"; 604799.999 becomes "604799.999".
    static std::string trimmed(double value) {
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') {
            text.pop_back();
        }
        return text;
    }

    const std::vector<std::string>& args_;
    std::size_t at_ = 0;
};

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int64_t>::max();
// A bad-length frame must reach over the next epoch within a 65535-byte payload.
constexpr std::int64_t kMaxGarbage = 30000;

}  // namespace

HostOptions parse_host_options(const std::vector<std::string>& args) {
    HostOptions o;
    ArgumentReader in(args);
    bool garbage_given = false;
    bool week_given = false;
    bool tow_given = false;
    std::vector<std::string> serving_options;  // those that only make sense with a connection
    while (!in.done()) {
        const std::string name = in.option();
        if (name.rfind("__", 0) == 0 && name.find(":=") != std::string::npos) {
            // roslaunch appends its special arguments (__name:=..., __log:=...) to every node.
            continue;
        }
        // Recorded before the dispatch so that the check after the loop can name the first one
        // that clashes with --write; the prefix test covers --replay, --replay-chunk and
        // --replay-fast.
        if (name == "--bind" || name == "--port" || name == "--linger" || name == "--close-after" ||
            name == "--silent-after" || name == "--wait-for-go" || name == "--send-log" ||
            name.rfind("--replay", 0) == 0) {
            serving_options.push_back(name);
        }
        // Only sets a flag: parsing goes on, so a bad option after --help still throws.
        if (name == "-h" || name == "--help") {
            o.help = true;
        } else if (name == "--bind") {
            o.bind_address = in.text(name);
            in_addr parsed{};
            // With AF_INET, inet_pton accepts only dotted-decimal IPv4 text; the address is kept
            // as text and parsed here only to refuse bad text early.
            if (inet_pton(AF_INET, o.bind_address.c_str(), &parsed) != 1) {
                throw std::invalid_argument("--bind takes an IPv4 address, not \"" +
                                            o.bind_address + "\"");
            }
        } else if (name == "--port") {
            o.port = static_cast<int>(in.integer(name, 0, 65535));
        } else if (name == "--rate") {
            // The same 1 to 1000 Hz range that EpochClock checks, so an accepted rate never makes
            // the clock throw.
            o.rate_hz = static_cast<int>(in.integer(name, 1, 1000));
        } else if (name == "--radius") {
            // At least 1 m keeps speed / radius finite in drive_at; speed 0 is allowed and holds
            // the vehicle at the origin.
            o.drive.radius_m = in.real(name, 1.0, 10000.0);
        } else if (name == "--speed") {
            o.drive.speed_mps = in.real(name, 0.0, 100.0);
        } else if (name == "--num-sats") {
            o.drive.num_sats = static_cast<std::uint8_t>(in.integer(name, 0, 255));
        } else if (name == "--no-extension") {
            o.extension = false;
        } else if (name == "--count") {
            // The lower bound 1 leaves count 0 to mean that no --count was given, which the checks
            // after the loop rely on.
            o.count = in.integer(name, 1, kMaxCount);
        } else if (name == "--wait-for-go") {
            o.wait_for_go = true;
        } else if (name == "--linger") {
            o.linger = true;
        } else if (name == "--close-after") {
            o.close_after = in.integer(name, 0, kMaxCount);
        } else if (name == "--silent-after") {
            o.silent_after = in.integer(name, 0, kMaxCount);
        } else if (name == "--garbage" || name == "--random-garbage") {
            // Both options fill the same fields, so a second occurrence of either, even the same
            // one twice, is refused instead of overwriting.
            if (garbage_given) {
                throw std::invalid_argument("give one of --garbage and --random-garbage");
            }
            garbage_given = true;
            o.garbage_bytes = in.integer(name, 0, kMaxGarbage);
            o.random_garbage = name == "--random-garbage";
        } else if (name == "--seed") {
            o.seed = static_cast<std::uint32_t>(
                in.integer(name, 0, std::numeric_limits<std::uint32_t>::max()));
        } else if (name == "--corrupt-every") {
            o.corrupt_every = in.integer(name, 1, kMaxCount);
        } else if (name == "--bad-length") {
            o.bad_length = true;
        } else if (name == "--interleave") {
            o.interleave_file = in.text(name);
        } else if (name == "--replay") {
            o.replay_file = in.text(name);
        } else if (name == "--replay-chunk") {
            o.replay_chunk = in.integer(name, 1, 1 << 20);
        } else if (name == "--replay-fast") {
            o.replay_fast = true;
        } else if (name == "--start-week") {
            o.start_week = in.integer(name, 0, 65535);
            week_given = true;
        } else if (name == "--start-tow") {
            // Matches the [0, 604800) range that EpochClock::starting_at requires.
            o.start_tow = in.real(name, 0.0, 604799.999);
            tow_given = true;
        } else if (name == "--write") {
            o.write_file = in.text(name);
            // Refused here because an empty write_file means no --write in the checks below.
            if (o.write_file.empty()) {
                throw std::invalid_argument("--write needs a file name");
            }
        } else if (name == "--force") {
            o.force = true;
        } else if (name == "--send-log") {
            o.send_log = in.text(name);
        } else {
            throw std::invalid_argument("unknown option \"" + name + "\"");
        }
    }
    // Either start option alone fixes the start; the other keeps its default, week 2390 or tow 0.
    o.fixed_start = week_given || tow_given;
    // The optionals are tested for being set, not for their values, so --close-after 0 with
    // --silent-after 0 is refused too.
    if (o.silent_after && o.close_after) {
        throw std::invalid_argument("give one of --close-after and --silent-after");
    }
    if (o.linger && o.count == 0) {
        throw std::invalid_argument("--linger needs --count");
    }
    if (!o.write_file.empty()) {
        if (o.count == 0) {
            throw std::invalid_argument("--write needs --count");
        }
        // --write replaces serving over TCP, so any option gathered in serving_options is refused
        // with it, naming the first one given.
        if (!serving_options.empty()) {
            throw std::invalid_argument(serving_options.front() + " does not go with --write");
        }
    } else if (o.force) {
        throw std::invalid_argument("--force needs --write");
    }
    return o;
}

// The defaults and limits in this text are written by hand and must match the HostOptions and
// DriveSettings defaults and the ranges checked above.
std::string host_usage() {
    return R"(Usage: orvex_sim_host [options]

Simulated fusion host: listens on TCP, serves one node at a time and streams UBX solution
frames (class 0x02, id 0xE0) of a synthetic drive. When the node disconnects, it waits for the
next connection. Ends with status 0 on SIGINT or SIGTERM, or after --count frames.
With --write it writes the bytes of one connection to a file instead, as fast as it can.

Connection:
  --bind <ip>             address to listen on (default 127.0.0.1)
  --port <n>              port to listen on (default 6001; 0 picks a free port)
  --rate <hz>             solution frames per second, 1 to 1000 (default 10)

Drive (a vehicle going clockwise round a circle whose west point is the local origin,
48.137154 N 11.576124 E 519 m; flat, pitch and roll 0; acc is the body-frame acceleration
without gravity; the angular rate is speed / radius about down). The first solution frame the
host sends is at the origin heading north; from there the vehicle moves on with the time, also
across connections (at 5 m/s round 50 m: north 4.99 m, east 0.25 m one second later):
  --radius <m>            radius of the circle (default 50)
  --speed <m/s>           speed (default 5)
  --num-sats <n>          satellite count and satellite blocks (default 12)
  --no-extension          send the fixed part only (no satellites, station, angular rate)
  Status word: IMU calibrated (bit 6), attitude state 3, RTK state 2.

Time (week and tow step by exactly 1/rate per frame):
  default                 GPS time from the system clock (leap seconds 18), on the rate's
                          grid; after a pause without a node it resumes at the current time
  --start-week <n>        fixed start week (default 2390 when only --start-tow is given)
  --start-tow <s>         fixed start tow (default 0), rounded to the rate's grid; the drive
                          and the time then continue frame by frame across connections

Limits (counting every solution frame, corrupted ones included):
  --count <n>             send n solution frames over the run, then close and exit 0
  --linger                with --count: after the last frame wait until the node closes
  --wait-for-go           hold solution frames back until SIGUSR1 arrives, sending an empty
                          frame of class 0x0A id 0x04 every 100 ms to keep the node connected
  --close-after <n>       close each connection after n frames, then accept again
  --silent-after <n>      send n frames per connection, then nothing, keeping the connection
                          open until the node closes it

Faults and other traffic:
  --garbage <bytes>       noise bytes before every frame but a connection's first; never
                          0xB5, so no frame can start inside it (at most 30000)
  --random-garbage <bytes>  the same with any byte value; may form false frame headers
  --seed <n>              seed of the noise (default 1)
  --corrupt-every <k>     every k-th solution frame gets a wrong checksum
  --bad-length            solution frame 3 claims a length that reaches to the end of the
                          next epoch: a reader finds its checksum wrong there (counted as
                          corrupted) and, looking again inside it, the next epoch intact
  --interleave <file>     send the valid UBX frames cut from a recorded file, one before
                          every solution frame, in turn

File (instead of TCP):
  --write <file>          write what one connection would get (with --count solution frames;
                          the options of the drive, time and faults apply) to the file, under
                          a temporary name beside it that is renamed when complete; prints
                          "wrote <file>: bytes B, solutions S, corrupted C, other O,
                          garbage_bytes G". Ends with status 1 and no file when interrupted
                          or when writing fails
  --force                 with --write: replace an existing file (otherwise refused)

Replay (instead of the drive):
  --replay <file>         send the file's bytes, then close and exit 0 (a connection lost
                          before the end gets the file again from the start)
  --replay-chunk <bytes>  bytes per write (default 1000), one write per 1/rate
  --replay-fast           write as fast as the socket takes

Accounting (standard output, one flushed line each):
  "listening on <ip>:<port>", "connection <n> accepted from <ip>:<port>",
  "connection <n> closed: solutions S, corrupted C, other O, garbage_bytes G",
  at the end "totals: connections N, solutions S, corrupted C, other O, garbage_bytes G"
  (replay: "connection <n> closed: replay_bytes B of T", "totals: connections N, replay_bytes B")
  --send-log <file>       append "<tow> <steady ns> <realtime ns>" per valid solution frame,
                          the clocks read when its last byte was written (steady =
                          CLOCK_MONOTONIC)
  -h, --help              this text
)";
}

}  // namespace orvex::sim
