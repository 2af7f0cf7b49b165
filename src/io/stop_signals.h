#pragma once

// Signals that ask a program writing outputs to stop, so that it can take its temporary files
// away before it ends.
namespace orvex::io {

// While it lives, SIGINT, SIGTERM and SIGHUP (and SIGPIPE when asked: a console output that
// is a closed pipe) no longer end the process where it stands: they set a flag that the
// program's loops look at, so that they return and the outputs' destructors remove the
// temporary files. Without SA_RESTART, so that a blocking read returns at once with EINTR.
// The previous handlers come back when it goes. SIGKILL cannot be caught: it leaves the
// temporary files (".<name>.orvex.tmp-XXXXXX") beside the final names, which find_leftovers()
// finds.
class StopSignals {
public:
    explicit StopSignals(bool pipe_stops);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    StopSignals(StopSignals&&) = delete;
    StopSignals& operator=(StopSignals&&) = delete;

    // Whether one of the signals came (or request() was called) since construction.
    static bool requested();
    // Asks to stop, as the signals do; safe in a signal handler.
    static void request();
};

}  // namespace orvex::io
