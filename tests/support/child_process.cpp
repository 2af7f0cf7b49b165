/*
 * Runs a program with posix_spawn and gathers its standard output and error through two pipes. It
 * polls both until each reaches end of stream, the deadline passes or enough output has arrived. A
 * run cut short is killed with SIGKILL, and the child is reaped with waitpid before the result
 * returns.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <stdexcept>

namespace orvex::test {

namespace {

// The pointers borrow argv's strings, so argv must outlive the vector; the trailing null ends the
// list as exec requires.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& word : argv) {
        pointers.push_back(const_cast<char*>(word.c_str()));
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Appends what is available on `fd` to `sink`; returns false at the end of the stream.
bool drain(int fd, std::string& sink) {
    // A read of 0 at end of stream and a failed read both return false, and the caller then closes
    // the stream.
    std::array<char, 4096> buffer{};
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count > 0) {
        sink.append(buffer.data(), static_cast<std::size_t>(count));
        return true;
    }
    return false;
}

}  // namespace

ProgramRun run_program(const std::string& path, const std::vector<std::string>& argv,
                       std::optional<std::size_t> stop_after, std::chrono::seconds deadline) {
    std::array<int, 2> out_pipe{};
    std::array<int, 2> err_pipe{};
    // O_CLOEXEC keeps these ends out of the child, except where dup2 places copies on its
    // descriptors 1 and 2.
    if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0 || ::pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    std::vector<char*> arguments = c_argv(argv);
    pid_t pid = 0;
    const int spawn_result =
        posix_spawn(&pid, path.c_str(), &actions, nullptr, arguments.data(), environ);
    // The parent then closes its write ends; while it held them, reads would never reach end of
    // stream.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (spawn_result != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("cannot start " + path);
    }

    ProgramRun run;
    const auto end_time = std::chrono::steady_clock::now() + deadline;
    std::array<pollfd, 2> streams{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    bool kill_needed = false;
    while (streams[0].fd >= 0 || streams[1].fd >= 0) {
        // Checked before each poll, so out may exceed stop_after by up to one 4096-byte read.
        if (stop_after && run.out.size() >= *stop_after) {
            kill_needed = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end_time - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill_needed = true;
            break;
        }
        // A failed poll, such as one interrupted by a signal, simply retries with the time left.
        if (::poll(streams.data(), streams.size(), static_cast<int>(left.count())) < 0) {
            continue;
        }
        for (std::size_t index = 0; index < streams.size(); ++index) {
            pollfd& stream = streams[index];
            if (stream.fd >= 0 && (stream.revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                !drain(stream.fd, index == 0 ? run.out : run.err)) {
                ::close(stream.fd);
                stream.fd = -1;
            }
        }
    }
    if (kill_needed) {
        ::kill(pid, SIGKILL);
    }
    for (pollfd& stream : streams) {
        if (stream.fd >= 0) {
            ::close(stream.fd);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A killed run leaves exited false, and so does a child that died from a signal on its own.
    if (!kill_needed && WIFEXITED(status)) {
        run.exited = true;
        run.exit_status = WEXITSTATUS(status);
    }
    return run;
}

}  // namespace orvex::test
