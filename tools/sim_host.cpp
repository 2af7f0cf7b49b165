// Simulated fusion host: serves one node at a time over TCP with the UBX solution frames of a
// synthetic drive, or with recorded bytes, and prints what it sent for the tests to compare.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "io/atomic_output.h"
#include "io/stop_signals.h"
#include "tools/capture_frames.h"
#include "tools/gps_time.h"
#include "tools/host_options.h"
#include "tools/solution_stream.h"
#include "ubx/solution_decoder.h"

namespace orvex::sim {
namespace {

// Under --wait-for-go: SIGUSR1 lets the solutions flow.
volatile std::sig_atomic_t go_given = 0;

// Only sets the sig_atomic_t flag, which is all a handler can safely do; serve_drive reads
// go_given between its bounded waits.
void on_go_signal(int /*signal*/) { go_given = 1; }

// SIGINT, SIGTERM and SIGHUP stop the host through io::StopSignals; a peer that went away
// shows as EPIPE, not as a signal.
void install_other_handlers() {
    // sa_flags stays zero, so a blocking call interrupted by SIGUSR1 is not restarted and fails
    // with EINTR; send_all retries on EINTR.
    struct sigaction go {};
    go.sa_handler = on_go_signal;
    sigemptyset(&go.sa_mask);
    sigaction(SIGUSR1, &go, nullptr);
    // With SIGPIPE ignored, writing to a closed socket or pipe returns EPIPE instead of ending the
    // process; send also passes MSG_NOSIGNAL.
    std::signal(SIGPIPE, SIG_IGN);
}

// Every loop in the host checks this between waits of at most kPollSliceMs or kSleepSliceNs, so a
// stop takes effect within about 100 ms.
bool stopping() { return io::StopSignals::requested(); }

constexpr int kPollSliceMs = 100;  // longest wait before the stop flag is looked at again
// 100 ms: the longest single sleep inside sleep_until.
constexpr std::int64_t kSleepSliceNs = 100'000'000;

// Seconds are scaled to nanoseconds in 64 bits, which holds CLOCK_REALTIME values for centuries.
std::int64_t clock_ns(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosPerSecond + now.tv_nsec;
}

// The monotonic clock paces frames and cannot jump; the realtime clock only gives GPS time and the
// send log's second column.
std::int64_t steady_ns() { return clock_ns(CLOCK_MONOTONIC); }
std::int64_t realtime_ns() { return clock_ns(CLOCK_REALTIME); }

// One flushed line on standard output: tests read it from a pipe.
template <typename... Parts>
void say(const Parts&... parts) {
    (std::cout << ... << parts) << std::endl;
}

// Sleeps until the CLOCK_MONOTONIC deadline; false when a stop was requested first.
bool sleep_until(std::int64_t deadline_ns) {
    // Sleeps in absolute slices, so an early wakeup from a signal simply loops. Example: a
    // deadline 350 ms away is reached with waits of 100, 100, 100 and 50 ms, with the stop flag
    // checked before each.
    while (!stopping()) {
        const std::int64_t now = steady_ns();
        if (now >= deadline_ns) {
            return true;
        }
        const std::int64_t wake = std::min(deadline_ns, now + kSleepSliceNs);
        timespec at{};
        at.tv_sec = static_cast<time_t>(wake / kNanosPerSecond);
        at.tv_nsec = static_cast<long>(wake % kNanosPerSecond);
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
    return false;
}

// Move-only owner of one file descriptor; -1 means none, and the descriptor is closed on
// destruction or reset.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    // The self-check keeps a self-move from closing the descriptor it is about to keep.
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

// Formats as "a.b.c.d:port", with the port converted from network byte order.
std::string address_text(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Reads errno at the call, so it must come right after the failing system call, before anything
// else can change errno.
std::runtime_error system_error(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Listening socket; throws std::runtime_error when the address cannot be bound.
Descriptor open_listener(const HostOptions& options, std::string& bound) {
    // SOCK_CLOEXEC keeps the listener out of any child process.
    Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0) {
        throw system_error("cannot create the listening socket");
    }
    const int on = 1;
    // SO_REUSEADDR lets a new run bind a port whose earlier connections are still in TIME_WAIT;
    // its result is not checked.
    setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(options.port));
    // bind_address is taken as dotted IPv4 text.
    inet_pton(AF_INET, options.bind_address.c_str(), &address.sin_addr);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw system_error("cannot bind " + options.bind_address + ":" +
                           std::to_string(options.port));
    }
    // Backlog 1: the host serves one node at a time and queues at most one more.
    if (::listen(listener.get(), 1) != 0) {
        throw system_error("cannot listen");
    }
    socklen_t length = sizeof address;
    // getsockname reports the port actually bound, which is the kernel's choice when port 0 was
    // asked for.
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    bound = address_text(address);
    return listener;
}

// The next node, non-blocking with TCP_NODELAY; nothing when a stop was requested first.
std::optional<Descriptor> accept_node(const Descriptor& listener, std::string& peer) {
    // Polls for at most kPollSliceMs at a time; a poll timeout, EINTR or a failed accept just
    // loops back to the stop check.
    while (!stopping()) {
        pollfd waiting{listener.get(), POLLIN, 0};
        if (::poll(&waiting, 1, kPollSliceMs) <= 0) {
            continue;
        }
        sockaddr_in address{};
        socklen_t length = sizeof address;
        Descriptor node(::accept(listener.get(), reinterpret_cast<sockaddr*>(&address), &length));
        if (node.get() < 0) {
            continue;
        }
        const int on = 1;
        setsockopt(node.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Non-blocking, so send_all never blocks on a full receive window and can return to the
        // stop check.
        fcntl(node.get(), F_SETFL, fcntl(node.get(), F_GETFL) | O_NONBLOCK);
        peer = address_text(address);
        return node;
    }
    return std::nullopt;
}

// kDone: every byte was handed to the kernel; kPeerGone: send failed for another reason; kStopped:
// a stop was requested first.
enum class Outcome { kDone, kPeerGone, kStopped };

// Writes everything, waiting while the node's receive window is full.
Outcome send_all(const Descriptor& node, const std::uint8_t* data, std::size_t size) {
    // Partial sends advance the pointer: for 1000 bytes, a send taking 600 is followed by one for
    // the remaining 400. EAGAIN waits up to 100 ms for POLLOUT and retries, EINTR retries at once,
    // and any other failure or a zero return ends with kPeerGone.
    while (size > 0) {
        if (stopping()) {
            return Outcome::kStopped;
        }
        const ssize_t written = ::send(node.get(), data, size, MSG_NOSIGNAL);
        if (written > 0) {
            data += written;
            size -= static_cast<std::size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd waiting{node.get(), POLLOUT, 0};
            ::poll(&waiting, 1, kPollSliceMs);
        } else if (!(written < 0 && errno == EINTR)) {
            return Outcome::kPeerGone;
        }
    }
    return Outcome::kDone;
}

// Reads and drops whatever the node sent; true when it has closed its side or the
// connection failed. Waits up to timeout_ms for something to happen.
bool peer_closed(const Descriptor& node, int timeout_ms) {
    // With timeout_ms 0 this is a check that does not wait; nothing readable means the node is
    // still there.
    pollfd waiting{node.get(), POLLIN, 0};
    if (::poll(&waiting, 1, timeout_ms) <= 0) {
        return false;
    }
    std::uint8_t sink[512];
    while (true) {
        // Drains until recv reports the orderly close (0), an empty buffer (EAGAIN, still open) or
        // an error (closed). EINTR reports "not closed" and the next call looks again.
        const ssize_t got = ::recv(node.get(), sink, sizeof sink, MSG_DONTWAIT);
        if (got > 0) {
            continue;
        }
        return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

// True when the node closed, false when a stop was requested first.
bool wait_for_peer_close(const Descriptor& node) {
    // Waits in slices of kPollSliceMs while discarding anything the node sends.
    while (!stopping()) {
        if (peer_closed(node, kPollSliceMs)) {
            return true;
        }
    }
    return false;
}

// Sends what is still queued, then the FIN, so that the node reads every byte before the end.
void close_node(Descriptor& node) {
    ::shutdown(node.get(), SHUT_WR);
    // Closing comes after the shutdown, so the FIN follows the data still queued.
    node.reset();
}

// Appends one line per intact solution frame sent; an empty path disables it and line() does
// nothing. Each line is flushed so a test reading the file alongside sees whole lines.
class SendLog {
public:
    explicit SendLog(const std::string& path) {
        if (!path.empty()) {
            file_ = std::fopen(path.c_str(), "a");
            if (file_ == nullptr) {
                throw system_error("cannot open the send log " + path);
            }
        }
    }
    SendLog(const SendLog&) = delete;
    SendLog& operator=(const SendLog&) = delete;
    ~SendLog() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    // Line format: tow with six decimals, then steady and realtime nanoseconds, e.g. tow 12.5
    // gives "12.500000 …".
    void line(double tow, std::int64_t steady, std::int64_t realtime) {
        if (file_ != nullptr) {
            std::fprintf(file_, "%.6f %lld %lld\n", tow, static_cast<long long>(steady),
                         static_cast<long long>(realtime));
            std::fflush(file_);
        }
    }

private:
    std::FILE* file_ = nullptr;
};

// E.g. fixed(3.14159, 2) gives "3.14".
std::string fixed(double value, int decimals) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

// Numbers start at 1 because callers pre-increment their counter.
std::string connection_name(std::uint64_t number) { return "connection " + std::to_string(number); }

// Copies the options into the stream's settings; --bad-length selects frame number
// kBadLengthFrame, and 0 disables it.
StreamSettings stream_settings(const HostOptions& o) {
    StreamSettings s;
    s.drive = o.drive;
    s.extension = o.extension;
    s.garbage_bytes = o.garbage_bytes;
    s.random_garbage = o.random_garbage;
    s.seed = o.seed;
    s.corrupt_every = o.corrupt_every;
    s.bad_length_frame = o.bad_length ? kBadLengthFrame : 0;
    if (!o.interleave_file.empty()) {
        // Bytes 2 and 3 of a UBX frame are the class and id after the two sync bytes.
        for (auto& frame : cut_ubx_frames(read_file(o.interleave_file))) {
            // The node would decode a recorded solution frame; only other traffic is wanted.
            if (!(frame[2] == kSolutionClass && frame[3] == kSolutionId)) {
                s.interleave_frames.push_back(std::move(frame));
            }
        }
        // Also fails when the recording held only solution frames, since all of those were dropped
        // above.
        if (s.interleave_frames.empty()) {
            throw std::runtime_error("no UBX frame with a valid checksum in " + o.interleave_file);
        }
    }
    return s;
}

// Prints the settings only; nothing here changes what is sent.
void describe_drive(const HostOptions& o, const StreamSettings& s) {
    say("orvex_sim_host: simulated fusion host");
    const DriveSettings& d = o.drive;
    say("   solution frames (UBX class 0x02, id 0xE0) at " + std::to_string(o.rate_hz) + " Hz, " +
        (o.extension ? "with the extension (" + std::to_string(d.num_sats) +
                           " satellite blocks, 1 reference station, 1 auxiliary block, "
                           "angular rate)"
                     : std::string("fixed part only")));
    // Lap time is circumference over speed, e.g. radius 50 m at 5 m/s gives 2π·50/5 ≈ 62.83 s;
    // zero speed prints 0 to avoid dividing by zero.
    const double lap =
        d.speed_mps > 0.0 ? 2.0 * 3.14159265358979323846 * d.radius_m / d.speed_mps : 0.0;
    say("   drive: clockwise circle of radius " + fixed(d.radius_m, 1) + " m at " +
        fixed(d.speed_mps, 2) + " m/s (lap " + fixed(lap, 2) + " s), starting at the origin " +
        fixed(d.origin_lat_deg, 6) + " N " + fixed(d.origin_lon_deg, 6) + " E " +
        fixed(d.origin_height_m, 1) + " m heading north; acc without gravity");
    say(o.fixed_start ? "   time: GPS week " + std::to_string(o.start_week) + ", tow " +
                            fixed(o.start_tow, 6) + " onwards"
                      : std::string("   time: GPS time from the system clock (leap seconds 18)"));
    // Each fragment starts with a space, e.g. "   limits: count 100 (linger)".
    std::string limits;
    if (o.count > 0) {
        limits += " count " + std::to_string(o.count) + (o.linger ? " (linger)" : "");
    }
    if (o.close_after) {
        limits += " close-after " + std::to_string(*o.close_after);
    }
    if (o.silent_after) {
        limits += " silent-after " + std::to_string(*o.silent_after);
    }
    say("   limits:" + (limits.empty() ? std::string(" none") : limits));
    std::string faults;
    if (o.garbage_bytes > 0) {
        faults += std::string(" ") + (o.random_garbage ? "random " : "") + "garbage " +
                  std::to_string(o.garbage_bytes) + " bytes (seed " + std::to_string(o.seed) + ")";
    }
    if (o.corrupt_every > 0) {
        faults += " corrupt-every " + std::to_string(o.corrupt_every);
    }
    if (o.bad_length) {
        faults += " bad-length at frame " + std::to_string(kBadLengthFrame);
    }
    if (!s.interleave_frames.empty()) {
        faults += " interleave " + std::to_string(s.interleave_frames.size()) + " frames of " +
                  o.interleave_file;
    }
    say("   faults:" + (faults.empty() ? std::string(" none") : faults));
    if (!o.send_log.empty()) {
        say("   send log: " + o.send_log);
    }
}

// The synthetic drive, connection after connection.
void serve_drive(const HostOptions& o, const StreamSettings& settings, const Descriptor& listener) {
    // A bad send-log path throws out of serve_drive to run, which reports it and exits with 1.
    SendLog send_log(o.send_log);
    // A fixed start uses the given week and tow; otherwise the clock starts at GPS time derived
    // from the system clock.
    const EpochClock clock =
        o.fixed_start
            ? EpochClock::starting_at(o.rate_hz, o.start_week, o.start_tow)
            : EpochClock::starting_at_gps_ns(o.rate_hz, gps_ns_from_unix_ns(realtime_ns()));
    // One stream for all connections, so frame numbers, ids and the noise generator continue
    // across reconnections.
    SolutionStream stream(settings, clock);

    Counts totals;
    std::uint64_t connections = 0;
    std::uint64_t frames_sent = 0;
    // The epoch after the last one sent completely, so a reconnecting node is not sent an epoch
    // twice.
    std::int64_t next_epoch = 0;
    // count 0 means no limit; otherwise it caps solution frames over all connections.
    auto count_reached = [&] { return o.count > 0 && frames_sent >= o.count; };

    while (!stopping() && !count_reached()) {
        std::string peer;
        std::optional<Descriptor> node = accept_node(listener, peer);
        // Empty only when a stop was requested while waiting.
        if (!node) {
            break;
        }
        const std::string name = connection_name(++connections);
        say(name, " accepted from ", peer);
        Counts sent;
        // go_given is never reset, so only connections made before SIGUSR1 wait.
        if (o.wait_for_go && go_given == 0) {
            // Keeps the node's connection alive with other frames until the go signal, so that
            // a test can connect its subscribers before the first solution.
            say(name + ": waiting for SIGUSR1");
            // An empty-payload UBX frame of class 0x0A, id 0x04, counted as other. Each round of
            // the loop waits up to 100 ms in peer_closed, which paces these frames.
            const Bytes keep_alive = encode_ubx_frame(0x0A, 0x04, {});
            while (go_given == 0 && !stopping() && !peer_closed(*node, 100)) {
                if (send_all(*node, keep_alive.data(), keep_alive.size()) != Outcome::kDone) {
                    break;
                }
                ++sent.other;
            }
            say(name + ": go");
        }

        // Frame j of this connection is due at first_due + j / rate on the steady clock.
        std::int64_t first_epoch = next_epoch;
        // With a fixed start the epochs follow on at once. Otherwise the first frame aligns with
        // GPS time: at 10 Hz, 30 ms past an epoch boundary, the next epoch is 70 ms away and
        // first_due moves 70 ms later, unless next_epoch is later still.
        std::int64_t first_due = steady_ns();
        if (!o.fixed_start) {
            const std::int64_t gps_now = gps_ns_from_unix_ns(realtime_ns());
            first_epoch = std::max(next_epoch, clock.first_epoch_at_or_after(gps_now));
            first_due += clock.gps_ns_of(first_epoch) - gps_now;
        }

        // Stays as written when the node closes, a send fails or silent-after ends the connection;
        // a stop overwrites it below.
        std::string ending = "the node closed the connection";
        for (std::uint64_t j = 0;; ++j) {
            // Checked before each frame, so exactly count frames go out over the whole run.
            if (count_reached()) {
                ending = "--count reached";
                // --linger keeps the connection open after the last frame until the node closes
                // it.
                if (o.linger) {
                    say(name + ": " + std::to_string(frames_sent) +
                        " solution frames sent, waiting for the node to close");
                    wait_for_peer_close(*node);
                }
                break;
            }
            // close_after counts this connection's frames (j), not the run's.
            if (o.close_after && j >= *o.close_after) {
                ending = "--close-after reached";
                break;
            }
            // Stops sending but keeps the connection open until the node closes it.
            if (o.silent_after && j >= *o.silent_after) {
                say(name + ": silent after " + std::to_string(j) + " solution frames");
                wait_for_peer_close(*node);
                break;
            }
            // Multiplying before dividing keeps whole nanoseconds: at 10 Hz, frame 3 is due
            // 300,000,000 ns after first_due; at 3 Hz, frame 1 is due after 333,333,333 ns.
            const auto j_signed = static_cast<std::int64_t>(j);
            // The zero-timeout check also discards anything the node sent meanwhile.
            if (!sleep_until(first_due + j_signed * kNanosPerSecond / o.rate_hz) ||
                peer_closed(*node, 0)) {
                break;
            }
            // Only the connection's first epoch goes out without leading noise.
            const Epoch epoch = stream.next(first_epoch + j_signed, j == 0);
            if (send_all(*node, epoch.bytes.data(), epoch.bytes.size()) != Outcome::kDone) {
                break;
            }
            // Taken right after send_all returns, that is, when the kernel accepted the last byte.
            const std::int64_t written_steady = steady_ns();
            const std::int64_t written_real = realtime_ns();
            sent += epoch.counts;
            ++frames_sent;
            // Advanced only after a complete send, so an epoch cut off by a failure is not counted
            // as sent.
            next_epoch = first_epoch + j_signed + 1;
            // Corrupted and bad-length frames are sent but never logged.
            if (epoch.valid) {
                send_log.line(epoch.record.tow, written_steady, written_real);
            }
        }
        // A stop overrides whatever ending the loop recorded.
        if (stopping()) {
            ending = "stop requested";
        }
        say(name, ": ", ending);
        close_node(*node);
        totals += sent;
        say(name + " closed: " + format_counts(sent));
    }
    say("totals: connections " + std::to_string(connections) + ", " + format_counts(totals));
}

// The host's words for a failed output file.
std::string output_error_text(const io::OutputError& e, const std::string& temporary_path) {
    // Name and type problems come first; other failures are told by the step that failed.
    // temporary_path is empty when creation failed, since no temporary file exists yet.
    if (e.name_taken()) {
        return e.path() + " exists; --force replaces it";
    }
    if (e.not_a_file()) {
        return e.path() + " is not a file; --force replaces only files";
    }
    switch (e.step()) {
        case io::OutputStep::kCreate:
            return std::string("cannot create ") + e.what();
        case io::OutputStep::kRename:
            return "cannot rename " + temporary_path + " to " + e.path() + ": " +
                   e.code().message();
        default:
            return std::string("cannot write ") + e.what();
    }
}

// The synthetic drive of one connection, written to a file as fast as it can be built, in
// blocks of 1 MiB. Returns the exit status.
int write_drive(const HostOptions& o, const StreamSettings& settings) {
    // 1 << 20 = 1,048,576 bytes.
    constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
    const EpochClock clock =
        o.fixed_start
            ? EpochClock::starting_at(o.rate_hz, o.start_week, o.start_tow)
            : EpochClock::starting_at_gps_ns(o.rate_hz, gps_ns_from_unix_ns(realtime_ns()));
    SolutionStream stream(settings, clock);
    // Held in an optional so that construction can sit inside a try and its error be translated
    // while out stays in scope afterwards.
    std::optional<io::AtomicOutput> out;
    try {
        out.emplace(o.write_file, o.force);
    } catch (const io::OutputError& e) {
        throw std::runtime_error(output_error_text(e, ""));
    }
    say("writing " + o.write_file);
    // Appended to every failure message, since nothing reaches the final name without commit.
    const std::string not_written = "; " + o.write_file + " not written";
    Counts totals;
    std::vector<std::uint8_t> block;
    block.reserve(kBlockBytes);
    std::uint64_t bytes = 0;
    try {
        // With count 0 the loop is skipped and an empty file is committed.
        for (std::uint64_t j = 0; j < o.count; ++j) {
            if (stopping()) {
                std::cerr << "orvex_sim_host: stopped after " << j << " of " << o.count
                          << " solution frames" << not_written << std::endl;
                // Returns without commit, so the final name is not written.
                return 1;
            }
            // Epochs are numbered from 0 here; only the first goes out without leading noise.
            const Epoch epoch = stream.next(static_cast<std::int64_t>(j), j == 0);
            block.insert(block.end(), epoch.bytes.begin(), epoch.bytes.end());
            // A block is written once it reaches 1 MiB, so it can exceed that by at most one
            // epoch; the last frame flushes whatever remains.
            if (block.size() >= kBlockBytes || j + 1 == o.count) {
                out->write(block.data(), block.size());
                bytes += block.size();
                block.clear();
            }
            totals += epoch.counts;
        }
        out->commit();
    } catch (const io::OutputError& e) {
        // out is engaged here, since a failed emplace already threw above.
        throw std::runtime_error(output_error_text(e, out->temporary_path()) + not_written);
    }
    say("wrote " + o.write_file + ": bytes " + std::to_string(bytes) + ", " +
        format_counts(totals));
    return 0;
}

// Prints the replay settings only.
void describe_replay(const HostOptions& o, const Bytes& data) {
    say("orvex_sim_host: simulated fusion host, replay");
    say("   replaying " + o.replay_file + " (" + std::to_string(data.size()) +
        " bytes) in writes of " + std::to_string(o.replay_chunk) + " bytes " +
        (o.replay_fast ? std::string("as fast as the socket takes")
                       : "at " + std::to_string(o.rate_hz) + " writes per second"));
}

// Recorded bytes, whole, to one node.
void serve_replay(const HostOptions& o, const Bytes& data, const Descriptor& listener) {
    // Connections repeat until one receives the whole file; each new connection starts again from
    // byte 0.
    std::uint64_t connections = 0;
    std::size_t replayed = 0;
    bool complete = false;
    while (!stopping() && !complete) {
        std::string peer;
        std::optional<Descriptor> node = accept_node(listener, peer);
        if (!node) {
            break;
        }
        const std::string name = connection_name(++connections);
        say(name, " accepted from ", peer);
        const std::int64_t first_due = steady_ns();
        std::size_t sent = 0;
        // j counts writes: chunk 100 and 250 bytes give writes of 100, 100 and 50, paced at
        // rate_hz writes per second unless --fast.
        for (std::int64_t j = 0; sent < data.size(); ++j) {
            // Without the sleep, a stop is seen only inside send_all or at the next accept.
            if (!o.replay_fast && !sleep_until(first_due + j * kNanosPerSecond / o.rate_hz)) {
                break;
            }
            if (peer_closed(*node, 0)) {
                break;
            }
            const std::size_t chunk = std::min(o.replay_chunk, data.size() - sent);
            if (send_all(*node, data.data() + sent, chunk) != Outcome::kDone) {
                break;
            }
            sent += chunk;
        }
        // A partial replay leaves complete false, so the host waits for another node.
        complete = sent == data.size();
        close_node(*node);
        replayed += sent;
        say(name + " closed: replay_bytes " + std::to_string(sent) + " of " +
            std::to_string(data.size()));
    }
    say("totals: connections " + std::to_string(connections) + ", replay_bytes " +
        std::to_string(replayed));
}

// Exit status: 2 for bad options, 1 for runtime failures or a stop during --write, 0 otherwise.
int run(const std::vector<std::string>& args) {
    HostOptions options;
    try {
        options = parse_host_options(args);
    } catch (const std::invalid_argument& e) {
        std::cerr << "orvex_sim_host: " << e.what() << " (see --help)" << std::endl;
        return 2;
    }
    if (options.help) {
        std::cout << host_usage() << std::flush;
        return 0;
    }
    // Lives until run returns, covering every loop that checks stopping().
    const io::StopSignals stop_signals(false);
    install_other_handlers();
    try {
        // A replay file takes precedence: --write is then not looked at.
        const bool replay = !options.replay_file.empty();
        Bytes replay_data;
        StreamSettings settings;
        if (replay) {
            replay_data = read_file(options.replay_file);
            describe_replay(options, replay_data);
        } else {
            settings = stream_settings(options);
            describe_drive(options, settings);
            if (!options.write_file.empty()) {
                // Write mode returns before any socket is opened.
                return write_drive(options, settings);
            }
        }
        std::string bound;
        // Bind failures throw to the catch below and exit with 1.
        const Descriptor listener = open_listener(options, bound);
        say("listening on " + bound);
        if (replay) {
            serve_replay(options, replay_data, listener);
        } else {
            serve_drive(options, settings, listener);
        }
    } catch (const std::exception& e) {
        std::cerr << "orvex_sim_host: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace
}  // namespace orvex::sim

// Passes the arguments after the program name.
int main(int argc, char** argv) {
    return orvex::sim::run(std::vector<std::string>(argv + 1, argv + argc));
}
