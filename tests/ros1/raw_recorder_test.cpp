/*
 * Checks that RawRecorder appends each received byte to its file at once, that a second recorder
 * on the same path adds to the end instead of starting over, and that failing to open or to write
 * prints one console warning and leaves append callable. Each test works in its own temporary
 * folder, which the fixture holds.
 */
#include "ros1/raw_recorder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class RawRecorderTest : public ::testing::Test {
protected:
    // Reads the whole file as raw bytes, or returns an empty vector if it cannot be opened; binary
    // mode keeps the 0x0A and 0x0D bytes of the samples as they are.
    static Bytes read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    orvex::test::TemporaryFolder folder_{"orvex_record"};
};

TEST_F(RawRecorderTest, AppendsEveryByteAsReceived) {
    const fs::path path = folder_.path() / "field.ubx";
    // The bytes include 0x0A, 0x0D, 0x00 and 0xFF, so any text handling of line ends or zero bytes
    // would change the file.
    const Bytes first{0xB5, 0x62, 0x00, 0x0A, 0x0D, 0xFF};
    const Bytes second{0x00, 0x00, 0xB5};
    std::ostringstream console;
    {
        orvex::RawRecorder recorder(path.string(), console);
        EXPECT_TRUE(recorder.recording());
        recorder.append(first.data(), first.size());
        // A zero length append must add nothing, so the file holds 6 + 3 = 9 bytes after this
        // block.
        recorder.append(second.data(), 0);
        recorder.append(second.data(), second.size());
        // Written through at once: a node that is killed loses nothing.
        EXPECT_EQ(read(path).size(), first.size() + second.size());
    }
    {
        // The second recorder adds 2 bytes, so the file must end with 6 + 3 + 2 = 11 bytes in this
        // order.
        orvex::RawRecorder again(path.string(), console);  // a later run appends
        again.append(first.data(), 2);
    }
    Bytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    expected.insert(expected.end(), first.begin(), first.begin() + 2);
    EXPECT_EQ(read(path), expected);
    // A recorder that works prints nothing to its console stream.
    EXPECT_EQ(console.str(), "");
}

TEST_F(RawRecorderTest, FailuresAreReportedOnceAndTheNodeRunsOn) {
    const Bytes bytes{1, 2, 3};
    const std::string missing = (folder_.path() / "no" / "such" / "dir.ubx").string();
    std::ostringstream console;
    // The parent directories do not exist, so opening fails; appending afterwards must neither
    // throw nor print a second warning.
    orvex::RawRecorder unopened(missing, console);
    EXPECT_FALSE(unopened.recording());
    unopened.append(bytes.data(), bytes.size());
    EXPECT_EQ(console.str(), "[WARN] Cannot open '" + missing +
                                 "' for recording (No such file or directory): the received "
                                 "bytes are not recorded.\n");

    std::ostringstream full_console;
    // /dev/full opens fine but every write fails with ENOSPC, so recording() is still true here;
    // the first append fails and stops recording, and the second append stays silent, which leaves
    // one warning line.
    orvex::RawRecorder full("/dev/full", full_console);
    ASSERT_TRUE(full.recording());
    full.append(bytes.data(), bytes.size());
    full.append(bytes.data(), bytes.size());
    EXPECT_FALSE(full.recording());
    EXPECT_EQ(full_console.str(),
              "[WARN] Writing to '/dev/full' failed (No space left on device): recording "
              "stopped.\n");
}

}  // namespace
