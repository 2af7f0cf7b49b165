// The disk limit, the reference for the converter's wall time: reads the input file whole and
// writes a given number of bytes (as many as the converter's bag), sequentially, in blocks of
// 1 MiB, the input's bytes over and over. Nothing is parsed.
//
//   orvex_bench_copy INPUT OUTPUT BYTES [--fsync]
//
// --fsync syncs the output before closing it, as a converter that syncs before renaming does.
// Prints "read R, wrote W" when done.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "orvex_bench_copy: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// The whole block, retrying short writes.
void write_all(int fd, const std::uint8_t* data, std::size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            fail("cannot write " + path);
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "--fsync")) {
        std::fprintf(stderr, "usage: orvex_bench_copy INPUT OUTPUT BYTES [--fsync]\n");
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[2];
    const std::uint64_t bytes = std::strtoull(argv[3], nullptr, 10);
    const bool sync = argc == 5;

    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        fail("cannot open " + input);
    }
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        fail("cannot create " + output);
    }
    std::vector<std::uint8_t> block(kBlockBytes);
    std::uint64_t read_total = 0;
    std::uint64_t written = 0;
    std::size_t filled = 0;  // bytes of the block to write
    bool input_left = true;
    while (input_left || written < bytes) {
        if (input_left) {
            const ssize_t got = ::read(in, block.data(), block.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                fail("cannot read " + input);
            }
            if (got == 0) {
                input_left = false;
                filled = block.size();  // whole blocks from here on
                continue;
            }
            filled = static_cast<std::size_t>(got);
            read_total += filled;
        }
        const std::size_t take =
            static_cast<std::size_t>(std::min<std::uint64_t>(filled, bytes - written));
        write_all(out, block.data(), take, output);
        written += take;
    }
    if (sync && ::fsync(out) != 0) {
        fail("cannot sync " + output);
    }
    if (::close(out) != 0) {
        fail("cannot write " + output);
    }
    ::close(in);
    std::printf("read %llu, wrote %llu\n", static_cast<unsigned long long>(read_total),
                static_cast<unsigned long long>(written));
    return 0;
}
