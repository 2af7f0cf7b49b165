// The simulated host writing its stream to a file (--write): the bytes of a connection, read by
// the node's own framer, and a file that is either whole under its name or not there at all.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "stream/lambda_adapter.h"
#include "stream/multi_protocol_parser.h"
#include "stream/ubx_sub_parser.h"
#include "support/harness.h"
#include "tools/capture_frames.h"
#include "ubx/solution_decoder.h"

namespace orvex::sim {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;

const std::string kHost = ORVEX_SIM_HOST_PATH;
const std::string kCapture = "../shared/ubx-captures/pygpsdata-NAV.log";

// A fresh folder per test.
std::string folder(const std::string& name) {
    std::string dir = test::temp_dir() + "/" + name;
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> host_command(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {kHost};
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// Runs the host to its end; its exit status and output.
int run_host(const std::vector<std::string>& options, const std::string& log, std::string& output) {
    ChildProcess host(host_command(options), log);
    const int status = host.wait(std::chrono::seconds(120));
    output = host.output();
    return status;
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the node's framer and decoder take from the bytes.
struct NodeView {
    std::vector<SolutionRecord> solutions;
    std::uint64_t other = 0;
};

NodeView read_as_node(const Bytes& bytes) {
    NodeView view;
    MultiProtocolParser parser;
    parser.add_sub_parser(std::make_shared<UbxSubParser>());
    parser.register_listener(
        "UBX", std::make_shared<LambdaAdapter>([&view](const std::shared_ptr<StreamQuantum>& q) {
            if (q->int_meta("cls") == kSolutionClass && q->int_meta("id") == kSolutionId) {
                SolutionRecord record;
                decode_ubx_solution(record, q, true);
                view.solutions.push_back(record);
            } else {
                ++view.other;
            }
        }));
    parser.feed(bytes.data(), bytes.size());
    return view;
}

// Every byte one TCP connection to the host gets, until the host closes it.
Bytes receive_all(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Bytes bytes;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        std::uint8_t block[4096];
        ssize_t got = 0;
        while ((got = ::recv(fd, block, sizeof block, 0)) > 0) {
            bytes.insert(bytes.end(), block, block + got);
        }
    }
    ::close(fd);
    return bytes;
}

TEST(SimHostFile, WritesWhatAConnectionGets) {
    const std::string dir = folder("same-stream");
    // Noise, recorded frames and both faults: everything the host can interleave.
    const std::vector<std::string> stream = {
        "--rate", "200",          "--start-tow",  "100",    "--garbage", "17", "--corrupt-every",
        "7",      "--bad-length", "--interleave", kCapture, "--count",   "60"};

    std::vector<std::string> to_file = stream;
    to_file.insert(to_file.end(), {"--write", dir + "/run.ubx"});
    std::string output;
    ASSERT_EQ(run_host(to_file, dir + "/write.log", output), 0) << output;
    const Bytes written = read_file(dir + "/run.ubx");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"run.ubx", "write.log"}));

    std::vector<std::string> to_node = stream;
    to_node.insert(to_node.end(), {"--port", "0"});
    ChildProcess host(host_command(to_node), dir + "/serve.log");
    ASSERT_TRUE(host.wait_for_output("listening on 127.0.0.1:")) << host.output();
    const std::string served = host.output();
    const std::string listening = "listening on 127.0.0.1:";
    const std::size_t port_at = served.find(listening) + listening.size();
    const Bytes sent = receive_all(std::stoi(served.substr(port_at)));
    EXPECT_EQ(host.wait(std::chrono::seconds(60)), 0) << host.output();

    EXPECT_TRUE(written == sent) << "file " << written.size() << " bytes, connection "
                                 << sent.size() << " bytes";

    // The host's own account, and the node's view of the same bytes: of 60 frames, 8 (7, 14,
    // ... 56) corrupted, and 3 with its bad length (the epoch it claims, found again inside it,
    // is intact); one recorded frame before each epoch; noise before every frame but the first
    // (the first epoch has one frame of its own).
    const NodeView node = read_as_node(written);
    EXPECT_EQ(node.solutions.size(), 51u);
    EXPECT_EQ(node.other, 60u);
    const std::string wrote = "wrote " + dir + "/run.ubx: bytes " + std::to_string(written.size()) +
                              ", solutions 51, corrupted 9, other 60, garbage_bytes " +
                              std::to_string(17 + 2 * 17 * 59) + "\n";
    EXPECT_NE(output.find(wrote), std::string::npos) << output;
    ASSERT_FALSE(node.solutions.empty());
    EXPECT_EQ(node.solutions.front().week, 2390);
    EXPECT_EQ(node.solutions.front().tow, 100.0);
    EXPECT_DOUBLE_EQ(node.solutions.back().tow, 100.295);
}

TEST(SimHostFile, FirstFrameIsAtTheStartOfTheDriveAndTimeStepsByTheRate) {
    // System clock time (no fixed start): the drive still starts at the first frame.
    const std::string dir = folder("drive-start");
    std::string output;
    ASSERT_EQ(run_host({"--rate", "200", "--count", "400", "--write", dir + "/run.ubx"},
                       dir + "/write.log", output),
              0)
        << output;
    const NodeView node = read_as_node(read_file(dir + "/run.ubx"));
    ASSERT_EQ(node.solutions.size(), 400u);
    const SolutionRecord& first = node.solutions.front();
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(first.pos[axis], 0.0) << axis;
    }
    EXPECT_EQ(first.vel[0], 5.0);
    EXPECT_EQ(first.att_euler[0], 0.0);
    // One second in: north 50 sin(0.1), east 50 (1 - cos(0.1)).
    const SolutionRecord& second = node.solutions[200];
    EXPECT_NEAR(second.pos[0], 4.991671, 1e-6);
    EXPECT_NEAR(second.pos[1], 0.249792, 1e-6);
    for (std::size_t k = 1; k < node.solutions.size(); ++k) {
        const double step = node.solutions[k].tow - node.solutions[k - 1].tow;
        ASSERT_NEAR(step, 0.005, 1e-9) << k;
        EXPECT_EQ(node.solutions[k].ref_station_count, 1) << k;
    }
}

TEST(SimHostFile, ReplacesAFileOnlyWhenAsked) {
    const std::string dir = folder("replace");
    const std::string path = dir + "/run.ubx";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("kept", f);
        std::fclose(f);
    }
    std::string output;
    EXPECT_EQ(run_host({"--count", "5", "--write", path}, dir + "/refused.log", output), 1);
    EXPECT_NE(output.find("orvex_sim_host: " + path + " exists; --force replaces it\n"),
              std::string::npos)
        << output;
    const Bytes kept = read_file(path);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "kept");

    EXPECT_EQ(run_host({"--count", "5", "--write", path, "--force"}, dir + "/forced.log", output),
              0)
        << output;
    EXPECT_EQ(read_as_node(read_file(path)).solutions.size(), 5u);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"forced.log", "refused.log", "run.ubx"}));
}

TEST(SimHostFile, LeavesNothingWhenItCannotFinish) {
    const std::string dir = folder("unfinished");
    const std::string path = dir + "/run.ubx";
    std::string output;

    // A folder that does not exist.
    const std::string missing = dir + "/no-such-folder/run.ubx";
    EXPECT_EQ(run_host({"--count", "5", "--write", missing}, dir + "/missing.log", output), 1);
    EXPECT_NE(
        output.find("orvex_sim_host: cannot create " + missing + ": No such file or directory\n"),
        std::string::npos)
        << output;

    // The system refuses the bytes: a file size limit of 64 blocks, far below 2,000 frames.
    ChildProcess limited({"/bin/sh", "-c", R"(trap '' XFSZ; ulimit -f 64; exec "$0" "$@")", kHost,
                          "--count", "2000", "--write", path},
                         dir + "/limited.log");
    EXPECT_EQ(limited.wait(std::chrono::seconds(60)), 1) << limited.output();
    EXPECT_NE(limited.output().find("orvex_sim_host: cannot write " + path + ": File too large; " +
                                    path + " not written\n"),
              std::string::npos)
        << limited.output();

    // Ctrl-C in the middle: far more frames than can be written before the signal.
    ChildProcess stopped(host_command({"--count", "1000000000", "--write", path}),
                         dir + "/stopped.log");
    const auto started = [&] {
        const std::vector<std::string> names = names_in(dir);
        return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            return name.rfind(".run.ubx.orvex.tmp-", 0) == 0 &&
                   fs::file_size(fs::path(dir) / name) > 0;
        });
    };
    ASSERT_TRUE(test::wait_for(started)) << stopped.output();
    stopped.signal(SIGINT);
    EXPECT_EQ(stopped.wait(std::chrono::seconds(60)), 1) << stopped.output();
    EXPECT_NE(stopped.output().find(" of 1000000000 solution frames; " + path + " not written\n"),
              std::string::npos)
        << stopped.output();

    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"limited.log", "missing.log", "stopped.log"}));
}

}  // namespace
}  // namespace orvex::sim
