/*
 * Tests ReadOrvexConfigFile, which looks up numeric values for a list of keys in a text file and
 * writes them into a vector of defaults that lines up with the key list. For each key it does not
 * find, it writes one warning line to a stream. Each test writes the file into a temporary folder
 * through write_file, calls the reader, then checks the returned flag, the values and the captured
 * output. The case table fixes how lines are matched: comment lines are skipped, blanks and CR-LF
 * are tolerated, the last matching line wins, and the value is read the way stream extraction
 * reads a double.
 */
#include "settings/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

namespace fs = std::filesystem;

// Expected result for an overflowing value: stream extraction of a double gives the largest finite
// value, with the sign kept, instead of failing to 0.
constexpr double kLargest = std::numeric_limits<double>::max();
// The default value follows this prefix as a stream would format it, so a default of 2.5 ends the
// line with "2.5\n" and 0 ends it with "0\n".
const std::string kWarning = "[WARN] Parameter 'customer_code' not found. Default value used: ";

class ConfigFileTest : public ::testing::Test {
protected:
    // Binary mode keeps "\r\n" exactly as written, so the CR-LF case really reaches the reader.
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the path is returned. Reusing one name truncates the previous case's file.
    std::string write_file(const std::string& name, const std::string& content) const {
        std::string path = folder_.file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // A fresh temporary folder for each test; every file that write_file creates lives inside it.
    orvex::test::TemporaryFolder folder_{"orvex_config"};
};

TEST_F(ConfigFileTest, ReadsCustomerCode) {
    // One table row: the file content, the single default given to the reader, the value expected
    // afterwards and the exact warning text, which stays empty when the key is found.
    struct Case {
        std::string name;
        std::string content;
        double default_value;
        double expected;
        std::string output;
    };
    // A line counts only if the key appears in it with an '=' after it, and a line whose first
    // non-blank is '#' is skipped. The key may sit inside a longer name ("old_customer_code") or
    // after an inline '#'. Extraction stops at the first character that cannot belong to the
    // number, so "-2.5e1abc" gives -25 and "5 # remark" gives 5. A key that is found but has no
    // readable number sets 0 without a warning; underflow also gives 0.
    const std::vector<Case> cases{
        {"comments only", "# customer_code = 5\n#\n   # x = 1\n", 0, 0, kWarning + "0\n"},
        {"empty file", "", 0, 0, kWarning + "0\n"},
        {"default formatting", "\n\n", 2.5, 2.5, kWarning + "2.5\n"},
        {"no blanks", "customer_code=5\n", 0, 5, ""},
        {"blanks around the sign", "customer_code = 5\n", 0, 5, ""},
        {"indented, trailing blanks, CR-LF", "\t  customer_code =\t5  \r\n", 0, 5, ""},
        {"no final line end", "customer_code = 5", 0, 5, ""},
        {"inline comment", "customer_code = 5 # remark = 9\n", 0, 5, ""},
        {"commented-out line", "#customer_code = 5\n", 0, 0, kWarning + "0\n"},
        {"substring key", "old_customer_code = 3\n", 0, 3, ""},
        {"later line wins", "customer_code = 1\nother = 2\ncustomer_code = 4\n", 0, 4, ""},
        {"non-numeric value", "customer_code = x\n", 9, 0, ""},
        {"empty value", "customer_code =\n", 9, 0, ""},
        {"value with exponent and trailing text", "customer_code = -2.5e1abc\n", 0, -25, ""},
        {"fraction kept", "customer_code = 2.9\n", 0, 2.9, ""},
        {"no equals sign", "customer_code 5\n", 0, 0, kWarning + "0\n"},
        {"equals sign before the key", "x = customer_code 5\n", 0, 0, kWarning + "0\n"},
        {"key after an inline comment still matches", "x = 1 # customer_code = 5\n", 0, 5, ""},
        {"other keys ignored", "zoom = 3\ncustomer_code = 6\nlevel = 2\n", 0, 6, ""},
        // Standard extraction gives the largest double for a number beyond it, not 0.
        {"overflow", "customer_code = 1e999\n", 0, kLargest, ""},
        {"negative overflow with trailing text", "customer_code = -1e999x\n", 0, -kLargest, ""},
        {"underflow", "customer_code = 1e-999\n", 9, 0, ""},
    };
    // SCOPED_TRACE puts the case name on any failure inside this loop iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_file("ORVEX.conf", c.content);
        std::vector<double> values{c.default_value};
        std::ostringstream out;
        // True is expected whenever the file can be opened, even when no key is found.
        EXPECT_TRUE(orvex::ReadOrvexConfigFile(path, {"customer_code"}, values, out));
        // DOUBLE_EQ allows for rounding in cases such as 2.9 and -2.5e1.
        EXPECT_DOUBLE_EQ(values.front(), c.expected);
        EXPECT_EQ(out.str(), c.output);
    }
}

// Values are matched to keys by position. Keys that are not found keep their defaults and are
// warned about in the order of the key list, here c before a.
TEST_F(ConfigFileTest, SeveralKeysWarnInListOrder) {
    const std::string path = write_file("ORVEX.conf", "b = 7\n");
    std::vector<double> values{1.5, 2, 0.25};
    std::ostringstream out;
    EXPECT_TRUE(orvex::ReadOrvexConfigFile(path, {"c", "b", "a"}, values, out));
    EXPECT_EQ(values, (std::vector<double>{1.5, 7, 0.25}));
    EXPECT_EQ(out.str(),
              "[WARN] Parameter 'c' not found. Default value used: 1.5\n"
              "[WARN] Parameter 'a' not found. Default value used: 0.25\n");
}

// A missing file and a directory both make the reader return false, leave the default untouched
// and write nothing.
TEST_F(ConfigFileTest, UnreadableFileReportsFailureSilently) {
    for (const std::string& path :
         {(folder_.path() / "missing.conf").string(), folder_.path().string()}) {
        SCOPED_TRACE(path);
        std::vector<double> values{3};
        std::ostringstream out;
        EXPECT_FALSE(orvex::ReadOrvexConfigFile(path, {"customer_code"}, values, out));
        EXPECT_EQ(values.front(), 3);
        EXPECT_EQ(out.str(), "");
    }
}

// One key with no values: a size mismatch is expected to throw invalid_argument instead of reading
// anything.
TEST_F(ConfigFileTest, KeysAndValuesMustPair) {
    std::vector<double> values;
    std::ostringstream out;
    EXPECT_THROW(
        orvex::ReadOrvexConfigFile(write_file("ORVEX.conf", ""), {"customer_code"}, values, out),
        std::invalid_argument);
}

}  // namespace
