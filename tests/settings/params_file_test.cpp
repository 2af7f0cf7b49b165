// The settings files against hostile input: the parameter file and the configuration file are
// read within a size limit, only from a regular file or a pipe, and a value that no setting
// could hold (too long, nested too deep) is refused naming the file, the line and the name,
// without crashing whatever its length. The YAML scalar forms are checked against the YAML
// reader that rosparam uses.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "settings/config_file.h"
#include "settings/params_file.h"
#include "settings/settings_file.h"
#include "settings/yaml_scalar.h"
#include "support/child_process.h"
#include "support/harness.h"

namespace {

using orvex::kMaxScalarLength;
using orvex::kMaxSettingsFileBytes;
using orvex::ParameterValue;
using orvex::PrivateParameters;

// Fifty thousand digits is far above the longest value allowed, so each form built from it must be
// refused by length or typed without trouble. The YAML scalar test feeds it, bare and inside other
// forms, to both the YAML reader and the scanners.
const std::string kDigits50k(50000, '7');

// A pipe whose reading end is reached by the name /proc/self/fd/N, as a shell's <(...) gives
// it, with `content` written into it by a thread until the reader closes it.
class PipeWithContent {
public:
    // content_ is initialised before the constructor body runs, so the writer thread started below
    // always sees the whole text. fds_ starts as {-1, -1} until pipe() fills it, and a failed
    // pipe() throws before any thread exists.
    explicit PipeWithContent(std::string content) : content_(std::move(content)) {
        if (::pipe(fds_) != 0) {
            throw std::runtime_error("pipe");
        }
        // The write end belongs to this thread alone and is closed when it finishes, so a reader
        // sees end of file after the last byte. The thread captures `this`, which is why copying
        // is deleted below.
        writer_ = std::thread([this] {
            std::size_t done = 0;
            while (done < content_.size()) {
                const ssize_t put =
                    ::write(fds_[1], content_.data() + done, content_.size() - done);
                // With SIGPIPE ignored in SetUpTestSuite, a write after the reader has closed its
                // end returns -1 instead of killing the process. A return of 0 also stops the
                // loop, so it can never spin.
                if (put <= 0) {
                    break;  // the reader stopped reading
                }
                done += static_cast<std::size_t>(put);
            }
            ::close(fds_[1]);
        });
    }
    PipeWithContent(const PipeWithContent&) = delete;
    PipeWithContent& operator=(const PipeWithContent&) = delete;
    // If the reader stopped before the end, the writer may be blocked in write(). Closing the read
    // end makes that write fail, so the join below cannot hang. The order matters: joining first
    // could wait forever.
    ~PipeWithContent() {
        ::close(fds_[0]);  // ends a writer that the reader left behind
        writer_.join();
    }
    // Opening this name opens the pipe's reading end anew, so the code under test receives a path,
    // as it would from a shell, rather than a descriptor.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fds_[0]); }

private:
    std::string content_;
    int fds_[2]{-1, -1};
    std::thread writer_;
};

// What a reading gave: the parameters, or the message of the exception.
struct Reading {
    // Exactly one of the two members is set. parameters is empty when the read threw, and error is
    // empty when it succeeded.
    std::optional<PrivateParameters> parameters;
    std::string error;
};

// Only std::runtime_error is turned into a Reading. Any other exception escapes and fails the
// test.
Reading read_params(const std::string& path) {
    try {
        return {orvex::read_params_file(path), {}};
    } catch (const std::runtime_error& e) {
        return {std::nullopt, e.what()};
    }
}

// The message without the column of a YAML error, which is the YAML reader's to choose.
std::string without_column(std::string message) {
    const std::size_t column = message.find(", column ");
    if (column != std::string::npos) {
        const std::size_t end = message.find(':', column);
        message.erase(column, end - column);
    }
    return message;
}

class SettingsFileTest : public ::testing::Test {
protected:
    // Runs once, before any test in the suite, so every PipeWithContent writer is covered before
    // its reader can refuse it.
    static void SetUpTestSuite() {
        // A reader that refuses a pipe after the limit closes it on its writer.
        std::signal(SIGPIPE, SIG_IGN);
    }
    // Writes the content byte for byte, with no newline translation, so the lengths and line
    // numbers the cases expect are those of the strings themselves.
    std::string write_file(const std::string& name, const std::string& content) const {
        std::string path = folder_.file(name);
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    orvex::test::TemporaryFolder folder_{"orvex_params"};
};

// Every hostile parameter file: refused with a message that names the file and says why, or
// read with the value it holds. None crashes, hangs or reads without end.
TEST_F(SettingsFileTest, HostileParameterFiles) {
    // A file of exactly the limit: a name, then comment lines.
    std::string at_limit = "leap_seconds: 17\n";
    // The file starts with 17 bytes and grows in lines of at most 99 '#' plus a newline. With the
    // limit of 1048576 bytes, 10485 full lines bring it to 1048517 bytes. A final 59 '#' reach the
    // limit exactly, with no trailing newline because the check below then fails.
    while (at_limit.size() < kMaxSettingsFileBytes) {
        at_limit +=
            std::string(std::min<std::size_t>(99, kMaxSettingsFileBytes - at_limit.size()), '#');
        if (at_limit.size() < kMaxSettingsFileBytes) {
            at_limit += '\n';
        }
    }
    ASSERT_EQ(at_limit.size(), kMaxSettingsFileBytes);
    // Exactly one byte beyond the limit. This pins the boundary between the read at_limit case and
    // the refused case.
    const std::string over_limit = at_limit + "\n";
    // The longest accepted value. The case using it shows that the length check is "more than",
    // not "at least".
    const std::string longest(kMaxScalarLength, 'a');
    const std::string deep =
        "port: 6001\nip: localhost\na: " + std::string(3000, '[') + std::string(3000, ']') + "\n";

    // Each case builds its file lazily, when the loop reaches it. As a result the pipe writers
    // start only just before their reader.
    struct Case {
        std::string what;
        std::function<std::string()> file;  // makes the file, returns its path
        // The whole message, "%" standing for the file's path and the column of a YAML error
        // left out; empty: read.
        std::string error;
        std::function<void(const PrivateParameters&)> check;
    };
    // Captures name and content by value, because the returned maker is called later, after this
    // lambda's arguments are gone.
    const auto file = [this](const std::string& name, const std::string& content) {
        return [this, name, content] { return write_file(name, content); };
    };
    const auto no_check = [](const PrivateParameters&) {};
    // Owns the pipes until the test ends. Their destructors then close each reading end and join
    // each writer, including the one left blocked by the refused oversized pipe.
    std::vector<std::unique_ptr<PipeWithContent>> pipes;
    const std::vector<Case> cases{
        {"a 50,000 digit integer",
         file("int.yaml", "port: 6001\nleap_seconds: " + kDigits50k + "\n"),
         "% line 2: the value of leap_seconds is 50000 characters long, more than "
         "the 4096 a value may have",
         no_check},
        {"a 50,000 digit real number", file("float.yaml", "leap_seconds: " + kDigits50k + ".5\n"),
         "% line 1: the value of leap_seconds is 50002 characters long, more than "
         "the 4096 a value may have",
         no_check},
        {"a 50,000 digit sexagesimal number",
         file("sexagesimal.yaml", "\n\nleap_seconds: 1:" + kDigits50k + "\n"),
         "% line 3: the value of leap_seconds is 50002 characters long, more "
         "than the 4096 a value may have",
         no_check},
        {"a 50,000 digit angle", file("deg.yaml", "leap_seconds: deg(" + kDigits50k + ")\n"),
         "% line 1: the value of leap_seconds is 50005 characters long, more than "
         "the 4096 a value may have",
         no_check},
        {"a date with 50,000 digits of seconds",
         file("date.yaml", "leap_seconds: 2024-1-2 10:20:30." + kDigits50k + "\n"),
         "% line 1: the value of leap_seconds is 50018 characters long, more than "
         "the 4096 a value may have",
         no_check},
        {"a long quoted text",
         file("quoted.yaml", "record_raw: '" + std::string(5000, 'x') + "'\n"),
         "% line 1: the value of record_raw is 5000 characters long, more than the "
         "4096 a value may have",
         no_check},
        // A plain name has at most 1024 characters in YAML; an explicit key has no limit.
        {"a long name", file("name.yaml", "? " + std::string(5000, 'n') + "\n: 1\n"),
         "% line 1: a name 5000 characters long (" + std::string(64, 'n') +
             "...), more than the 4096 a name may have",
         no_check},
        {"a value of the longest length is read", file("longest.yaml", "record_raw: " + longest),
         "",
         [&longest](const PrivateParameters& p) {
             EXPECT_EQ(p.at("record_raw"), ParameterValue(longest));
         }},
        {"nesting beyond the YAML reader's depth", file("deep.yaml", deep),
         "% is no valid YAML: line 3: lists or maps nested too deep", no_check},
        {"a file of exactly the limit is read", file("at_limit.yaml", at_limit), "",
         [](const PrivateParameters& p) { EXPECT_EQ(p.at("leap_seconds"), ParameterValue(17)); }},
        {"a file beyond the limit", file("over_limit.yaml", over_limit),
         "the parameter file % is larger than 1 MiB (1048576 bytes), the limit for a settings "
         "file",
         no_check},
        {"a device that never ends", [] { return std::string("/dev/zero"); },
         "the parameter file % is not a regular file or a pipe", no_check},
        {"a link to a device",
         [this] {
             // A symlink inside the temporary folder that points at a device. It is refused like
             // the device itself, so the check applies to what the name leads to.
             std::filesystem::create_symlink("/dev/zero", folder_.file("zero.yaml"));
             return folder_.file("zero.yaml");
         },
         "the parameter file % is not a regular file or a pipe", no_check},
        {"a pipe is read",
         [&pipes] {
             // "yes" is a YAML 1.1 boolean, so the check expects true rather than the text.
             pipes.push_back(std::make_unique<PipeWithContent>("enable_odom: yes\n"));
             return pipes.back()->path();
         },
         "",
         [](const PrivateParameters& p) { EXPECT_EQ(p.at("enable_odom"), ParameterValue(true)); }},
        {"a pipe beyond the limit",
         [&pipes, &over_limit] {
             // Two copies, so that the writer still has data left when the reader refuses at the
             // limit. This exercises a reader that stops partway through a pipe.
             pipes.push_back(std::make_unique<PipeWithContent>(over_limit + over_limit));
             return pipes.back()->path();
         },
         "the parameter file % is larger than 1 MiB (1048576 bytes), the limit for a settings "
         "file",
         no_check},
    };
    // SCOPED_TRACE labels any failure with the case's description.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is made before it is read, and the same path is put into the expected message.
        // Pipe paths therefore match whatever descriptor number the pipe received.
        const std::string path = c.file();
        const Reading reading = read_params(path);
        if (c.error.empty()) {
            ASSERT_TRUE(reading.parameters) << reading.error;
            c.check(*reading.parameters);
            continue;
        }
        EXPECT_FALSE(reading.parameters);
        std::string expected = c.error;
        // Only the first '%' is replaced. Each expected message holds exactly one, standing for
        // the path.
        expected.replace(expected.find('%'), 1, path);
        EXPECT_EQ(without_column(reading.error), expected);
    }
}

// The configuration file: a missing file or a folder is reported as before (the defaults
// apply); a device or an oversized file is refused naming it; a pipe is read.
TEST_F(SettingsFileTest, HostileConfigurationFiles) {
    struct Case {
        std::string what;
        std::string path;
        std::string error;  // the whole message; empty: read
    };
    std::string over_limit = "customer_code = 3\n";
    over_limit += std::string(kMaxSettingsFileBytes, '#');
    // The pipe is created before the cases and lives until the test ends. Its path is taken while
    // the writer may still be filling it.
    const PipeWithContent pipe("customer_code = 4 # from a pipe\n");
    const std::vector<Case> cases{
        {"a device", "/dev/zero",
         "the configuration file /dev/zero is not a regular file or a pipe"},
        {"beyond the limit", write_file("big.conf", over_limit),
         "the configuration file " + folder_.file("big.conf") +
             " is larger than 1 MiB (1048576 bytes), the limit for a settings file"},
        {"a line without end within the limit",
         write_file("one_line.conf", "customer_code = 5" + std::string(100000, ' ')), ""},
        {"a pipe", pipe.path(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A value of 0 marks "not read". Each successful case sets customer_code to 4 or 5, and a
        // refused case must leave it at 0.
        std::vector<double> values{0};
        std::ostringstream out;
        if (c.error.empty()) {
            // An empty out shows that the read printed no warning. This includes the 100000 spaces
            // of trailing blanks after the value, which stay within the limit.
            EXPECT_TRUE(orvex::ReadOrvexConfigFile(c.path, {"customer_code"}, values, out));
            EXPECT_NE(values.front(), 0);
            EXPECT_EQ(out.str(), "");
            continue;
        }
        try {
            orvex::ReadOrvexConfigFile(c.path, {"customer_code"}, values, out);
            // Reached only if the read returned instead of throwing.
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
        EXPECT_EQ(values.front(), 0);
    }
}

// The scanners type every plain scalar as the YAML reader of rosparam (Python's PyYAML, whose
// resolver rosparam uses) resolves it: edge forms of each YAML 1.1 type, and long ones.
TEST(YamlScalar, EveryFormAsRosparamsYamlReaderResolvesIt) {
    // The forms include near-misses on each side of every type: octal versus decimal ("07", "08"),
    // underscores, bare signs, sexagesimal fields of 60 and above, timestamps with odd separators
    // and zones, and the 50,000-digit forms.
    const std::vector<std::string> scalars = {"yes",
                                              "YES",
                                              "yEs",
                                              "On",
                                              "oN",
                                              "y",
                                              "n",
                                              "off",
                                              "Off",
                                              "FALSE",
                                              "fAlse",
                                              "0",
                                              "-0",
                                              "+0",
                                              "00",
                                              "07",
                                              "08",
                                              "0_",
                                              "0_9",
                                              "017",
                                              "0o17",
                                              "0b",
                                              "0b_",
                                              "0b101",
                                              "-0b1",
                                              "0b102",
                                              "0x",
                                              "0xg",
                                              "0x_",
                                              "0x1F",
                                              "+0x1F",
                                              "0x1F_",
                                              "1_000",
                                              "1__",
                                              "_1",
                                              "1_0.5",
                                              "+",
                                              "-",
                                              ".",
                                              "._",
                                              "._1",
                                              ".5",
                                              "+.5",
                                              "1.",
                                              "1.e+5",
                                              "1.e5",
                                              "1.5E-3",
                                              "1.5e3",
                                              ".5e+1",
                                              ".5e1",
                                              "1e3",
                                              "1.2.3",
                                              ".inf",
                                              "+.inf",
                                              "-.Inf",
                                              ".INF",
                                              "+.nan",
                                              ".nan",
                                              ".NaN",
                                              ".Nan",
                                              "1:60",
                                              "1:59",
                                              "1:5",
                                              "1:5:",
                                              "1:05.5",
                                              "1:65.5",
                                              "1:6.",
                                              "0:30",
                                              "-1:30",
                                              "1:30:",
                                              "190:20:30",
                                              "190:20:30.15",
                                              "1:6:7",
                                              "1::2",
                                              "2024-01-02",
                                              "2024-1-2",
                                              "2024-1-2T1:02:03",
                                              "2024-01-02t10:20:30.5Z",
                                              "2024-01-02 \t 10:20:30",
                                              "2024-01-02 10:20:30 +1",
                                              "2024-01-02 10:20:30-05:00",
                                              "2024-01-02 10:20:30 Z",
                                              "2024-01-02 10:20:30 ",
                                              "2024-01-02 10:20:30+5:0",
                                              "2024-01-02T10:20",
                                              "2024-01-02T10:20:30.",
                                              "20240-01-02",
                                              "2024-01-2",
                                              "2024-001-02",
                                              "2024-01-02T",
                                              "2024-1-2 10:20:30 +12:34",
                                              "2024-1-2 10:20:30 +123",
                                              "text",
                                              "/orvex/solution",
                                              kDigits50k,
                                              kDigits50k + ".5",
                                              "1:" + kDigits50k,
                                              "." + kDigits50k + "e+5",
                                              "2024-1-2 10:20:30." + kDigits50k};
    // The script prints one resolved tag name per scalar, in input order. For example,
    // "tag:yaml.org,2002:int" becomes "int". (True, False) asks for the tag of a plain scalar.
    std::string script =
        "import sys, yaml\n"
        "r = yaml.resolver.Resolver()\n"
        "for line in open(sys.argv[1], newline='').read().split('\\0')[:-1]:\n"
        "    print(r.resolve(yaml.ScalarNode, line, (True, False)).split(':')[-1])\n";
    orvex::test::TemporaryFolder folder("orvex_scalars");
    const std::string input = folder.file("scalars");
    {
        std::ofstream file(input, std::ios::binary);
        for (const std::string& scalar : scalars) {
            // A NUL separates the scalars because some hold spaces, tabs or trailing blanks. The
            // script drops the empty piece after the final NUL, and reads with newline='' so no
            // byte is translated.
            file << scalar << '\0';
        }
    }
    // Fails at once if the interpreter cannot run or exits with an error, with stderr shown,
    // rather than comparing against missing output.
    const orvex::test::ProgramRun python =
        orvex::test::run_program("/usr/bin/python3", {"python3", "-c", script, input});
    ASSERT_TRUE(python.exited) << python.err;
    ASSERT_EQ(python.exit_status, 0) << python.err;
    std::istringstream tags(python.out);
    // The tags are read line by line in step with the scalars. Too few lines fail the ASSERT
    // instead of comparing against nothing.
    for (const std::string& scalar : scalars) {
        std::string expected;
        ASSERT_TRUE(std::getline(tags, expected));
        std::string typed = "str";
        // Checked in a fixed order with "str" as the fallback. The name this yields must equal the
        // reader's tag for every scalar.
        if (orvex::yaml_bool(scalar)) {
            typed = "bool";
        } else if (orvex::is_yaml_float(scalar)) {
            typed = "float";
        } else if (orvex::is_yaml_int(scalar)) {
            typed = "int";
        } else if (orvex::is_yaml_timestamp(scalar)) {
            typed = "timestamp";
        }
        EXPECT_EQ(typed, expected) << scalar.substr(0, 40);
    }
}

// A scalar too long for a value is refused by the one function that types scalars, whatever
// its tag; one of the longest length is typed.
TEST(YamlScalar, AValueTooLongIsRefusedWithItsLength) {
    // For each tag, a scalar one character over the limit yields no value and an error with its
    // length. A scalar at exactly 4096 characters is typed with an empty error.
    for (const std::string tag : {"?", "!", "!degrees", "tag:yaml.org,2002:int"}) {
        SCOPED_TRACE(tag);
        const orvex::ScalarReading refused =
            orvex::read_yaml_scalar(std::string(kMaxScalarLength + 1, '1'), tag);
        EXPECT_FALSE(refused.value);
        EXPECT_EQ(refused.error, "4097 characters long, more than the 4096 a value may have");
        const orvex::ScalarReading typed =
            orvex::read_yaml_scalar(std::string(kMaxScalarLength, '1'), tag);
        EXPECT_TRUE(typed.value);
        EXPECT_EQ(typed.error, "");
    }
    // With no tag the scalar is resolved, so "0x1F" is read as hexadecimal 31. With "!" it stays
    // the text "0x1F".
    EXPECT_EQ(orvex::read_yaml_scalar("0x1F").value, ParameterValue(31));
    EXPECT_EQ(orvex::read_yaml_scalar("0x1F", "!").value, ParameterValue(std::string("0x1F")));
}

}  // namespace
