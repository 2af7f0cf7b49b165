// The atomic outputs with real files in a fresh folder per case: which names are one file, an
// output that appears whole or not at all, commits of several outputs that fail half way, the
// disk flushes in their order (watched by strace), the stop signals, and the write loop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "io/atomic_output.h"
#include "io/same_file.h"
#include "io/stop_signals.h"
#include "io/write_all.h"
#include "support/harness.h"

namespace orvex::io {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;

// Each call takes the next value of one counter shared by every name, so folders never repeat
// within a run: the first call, new_folder("one"), gives "<temp>/io-one-1", and a later
// new_folder("taken") gives "<temp>/io-taken-2".
std::string new_folder(const std::string& name) {
    static int index = 0;
    std::string folder = test::temp_dir() + "/io-" + name + "-" + std::to_string(++index);
    fs::create_directories(folder);
    return folder;
}

// Every name in the folder, hidden ones too, sorted; temporary names as ".<name>.orvex.tmp-*".
std::vector<std::string> names_in(const std::string& folder) {
    // directory_iterator leaves out "." and "..", so only real entries are listed.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        // The first ".tmp-" decides the cut. ".a.orvex.tmp-Q1w2" is kept up to and including the
        // dash (tmp + 5) and becomes ".a.orvex.tmp-*", so tests can compare names whose random
        // tail differs.
        const std::size_t tmp = name.find(".tmp-");
        if (tmp != std::string::npos) {
            name = name.substr(0, tmp + 5) + "*";
        }
        names.push_back(name);
    }
    // Sorting makes the result independent of the directory's listing order, so a whole vector can
    // be compared with EXPECT_EQ.
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary stream truncates any existing file and closes at the end of the statement, so the
// text is on disk before the next line runs.
void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A missing or unreadable file gives an empty string rather than an error.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The output is built inside the caller's optional, so the caller decides when it dies: reset()
// destroys it, and any uncommitted temporary file goes with it. The returned pointer stays valid
// only until then.
AtomicOutput* written(std::optional<AtomicOutput>& slot, const std::string& path, bool replace,
                      const std::string& text) {
    slot.emplace(path, replace);
    slot->write(text.data(), text.size());
    return &*slot;
}

TEST(SameFile, EveryNameOfAnInputAndEverySpellingOfAnOutputClash) {
    const std::string f = new_folder("same");
    put(f + "/in.ubx", "raw");
    fs::create_symlink("in.ubx", f + "/link.bag");
    fs::create_hard_link(f + "/in.ubx", f + "/hard.bag");
    put(f + "/other", "x");
    fs::create_hard_link(f + "/other", f + "/other-hard");
    fs::create_directories(f + "/sub");
    fs::create_directory_symlink("sub", f + "/alias");
    // The input's identity is read before any output is named. The assertion stops the case if it
    // cannot be read, because every expected input clash depends on it.
    const std::vector<NamedInput> inputs = {{f + "/in.ubx", identity_of(f + "/in.ubx")}};
    ASSERT_TRUE(inputs.front().identity);

    struct Case {
        std::string name;
        std::vector<std::string> outputs;
        std::optional<Clash> clash;
    };
    // When two outputs clash with each other, output is the earlier name and other the later one,
    // with other_is_input false. For an input clash, output is the name as given and other is the
    // input's name, e.g. link.bag against in.ubx. A fresh first name, as a.bag is, is passed over.
    const std::vector<Case> cases = {
        {"fresh names", {f + "/a.bag", f + "/a.csv"}, std::nullopt},
        {"the input's own name",
         {f + "/a.bag", f + "/in.ubx"},
         Clash{f + "/in.ubx", f + "/in.ubx", true}},
        {"a symbolic link to the input",
         {f + "/link.bag"},
         Clash{f + "/link.bag", f + "/in.ubx", true}},
        {"a hard link to the input",
         {f + "/hard.bag"},
         Clash{f + "/hard.bag", f + "/in.ubx", true}},
        {"one new name spelled twice",
         {f + "/./a.bag", f + "/sub/../a.bag"},
         Clash{f + "/./a.bag", f + "/sub/../a.bag", false}},
        {"one new name through a linked folder",
         {f + "/sub/a.bag", f + "/alias/a.bag"},
         Clash{f + "/sub/a.bag", f + "/alias/a.bag", false}},
        {"two names of one existing file",
         {f + "/other", f + "/other-hard"},
         Clash{f + "/other", f + "/other-hard", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only one clash is reported, so each case holds exactly one expected pair or none.
        const std::optional<Clash> clash = find_clash(c.outputs, inputs);
        ASSERT_EQ(clash.has_value(), c.clash.has_value());
        if (clash) {
            EXPECT_EQ(clash->output, c.clash->output);
            EXPECT_EQ(clash->other, c.clash->other);
            EXPECT_EQ(clash->other_is_input, c.clash->other_is_input);
        }
    }
    // A name relative to the working directory, however spelled.
    EXPECT_EQ(normal_path("a.bag"), normal_path("./a.bag"));
    // A relative name is resolved against the current working directory, so it equals its absolute
    // spelling.
    EXPECT_EQ(normal_path("a.bag"), normal_path(fs::current_path().string() + "/a.bag"));
    EXPECT_NE(normal_path("a.bag"), normal_path("b/a.bag"));
    // An open input is known by its descriptor; a pipe has no name to clash with.
    const int fd = ::open((f + "/in.ubx").c_str(), O_RDONLY | O_CLOEXEC);
    // The same file opened by descriptor must give the same identity as the one found by its path.
    EXPECT_EQ(identity_of_open_file(fd), inputs.front().identity);
    ::close(fd);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    EXPECT_FALSE(identity_of_open_file(pipe_ends[0]));
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);

    // The names of an open descriptor, which a write means and no replace may touch.
    fs::create_symlink("/dev/stdout", f + "/out-link");
    // The link points at a folder of descriptors, so "fd-folder/1" must still resolve to
    // descriptor 1.
    fs::create_directory_symlink("/proc/self/fd", f + "/fd-folder");
    // Each name that leads to the process's stdout or stderr, directly or through links, maps to 1
    // or 2. /dev/null, a regular file, a link to a regular file, and "-" map to no descriptor.
    const std::vector<std::pair<std::string, std::optional<int>>> descriptors = {
        {"/dev/stdout", 1},          {"/dev/fd/1", 1},
        {"/proc/self/fd/1", 1},      {"/dev/stderr", 2},
        {f + "/out-link", 1},        {f + "/fd-folder/1", 1},
        {"/dev/null", std::nullopt}, {f + "/in.ubx", std::nullopt},
        {"-", std::nullopt},         {f + "/link.bag", std::nullopt},
    };
    for (const auto& [name, descriptor] : descriptors) {
        EXPECT_EQ(descriptor_named(name), descriptor) << name;
    }
}

TEST(AtomicOutput, AppearsWholeOnCommitAndNotAtAllOtherwise) {
    const std::string f = new_folder("one");
    {
        AtomicOutput out(f + "/a.txt", false);
        out.write("hello", 5);
        // Before commit, the only entry is the hidden temporary file; the final name does not
        // exist yet.
        EXPECT_EQ(names_in(f), std::vector<std::string>{".a.txt.orvex.tmp-*"});
        // rfind(prefix, 0) == 0 is a prefix test: the temporary file sits in the same folder as
        // its final name.
        EXPECT_EQ(out.temporary_path().rfind(f + "/.a.txt.orvex.tmp-", 0), 0U);
        out.commit();
        EXPECT_TRUE(out.committed());
    }
    EXPECT_EQ(contents(f + "/a.txt"), "hello");
    EXPECT_EQ(names_in(f), std::vector<std::string>{"a.txt"});
    // umask can only be read by setting it, so it is set to 0 and at once restored.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A committed file gets ordinary creation permissions, e.g. a mask of 022 gives 0666 & ~022 =
    // 0644.
    EXPECT_EQ(fs::status(f + "/a.txt").permissions(), static_cast<fs::perms>(0666 & ~mask));

    // Gone without a commit: an error or a stop on the way.
    {
        // Destroyed without commit: its temporary file must vanish and b.txt must never appear.
        AtomicOutput out(f + "/b.txt", false);
        out.write("partial", 7);
    }
    EXPECT_EQ(names_in(f), std::vector<std::string>{"a.txt"});

    struct Case {
        std::string name;
        std::string path;
        bool replace;
        OutputStep step;
        int error_number;
    };
    // Never replaced, even when asked: what is not a file (as /dev/null would be), also
    // through a link (as /dev/stdout is one to the terminal or pipe); and not "exists" without
    // replacing, which replacing would not cure.
    ASSERT_EQ(::mkfifo((f + "/pipe").c_str(), 0600), 0);
    fs::create_directory(f + "/folder");
    fs::create_symlink("pipe", f + "/pipe-link");
    fs::create_symlink("pipe-link", f + "/link-to-link");
    fs::create_symlink("missing", f + "/dangling");
    const std::string too_long(256, 'n');
    // Each constructor must throw before anything is written, at the create step, with the listed
    // errno. A pipe, a folder, a dangling link and a device all give ENOTSUP whether or not
    // replacing was asked.
    const std::vector<Case> refused = {
        {"existing name", f + "/a.txt", false, OutputStep::kCreate, EEXIST},
        {"missing folder", f + "/none/a.txt", true, OutputStep::kCreate, ENOENT},
        {"pipe, replace", f + "/pipe", true, OutputStep::kCreate, ENOTSUP},
        {"pipe", f + "/pipe", false, OutputStep::kCreate, ENOTSUP},
        {"folder, replace", f + "/folder", true, OutputStep::kCreate, ENOTSUP},
        {"link to a pipe, replace", f + "/pipe-link", true, OutputStep::kCreate, ENOTSUP},
        {"link to a link to a pipe, replace", f + "/link-to-link", true, OutputStep::kCreate,
         ENOTSUP},
        {"link that leads nowhere, replace", f + "/dangling", true, OutputStep::kCreate, ENOTSUP},
        {"device through a link, replace", f + "/null-link", true, OutputStep::kCreate, ENOTSUP},
        {"name longer than the folder takes", f + "/" + too_long, true, OutputStep::kCreate,
         ENAMETOOLONG},
    };
    // Created after the table but before the loop; the table holds only paths, so the order is
    // enough.
    fs::create_symlink("/dev/null", f + "/null-link");
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            AtomicOutput out(c.path, c.replace);
            ADD_FAILURE() << "not refused";
        } catch (const OutputError& e) {
            EXPECT_EQ(e.step(), c.step);
            EXPECT_EQ(e.code().value(), c.error_number);
            EXPECT_EQ(e.path(), c.path);
            // The message must start with the path followed by ": ".
            EXPECT_EQ(std::string(e.what()).rfind(c.path + ": ", 0), 0U) << e.what();
        }
    }
    // The refused names must be untouched: a.txt keeps its text, and the pipe, link and folder
    // keep their kinds.
    EXPECT_EQ(contents(f + "/a.txt"), "hello");
    EXPECT_TRUE(fs::is_fifo(f + "/pipe"));
    EXPECT_TRUE(fs::is_symlink(f + "/pipe-link"));
    EXPECT_TRUE(fs::is_directory(f + "/folder"));
    // The special entries are removed so that the folder again holds only a.txt for the checks
    // below.
    for (const char* name :
         {"pipe", "folder", "pipe-link", "link-to-link", "dangling", "null-link"}) {
        fs::remove(f + "/" + name);
    }
    EXPECT_EQ(names_in(f), std::vector<std::string>{"a.txt"});

    // A link to a file is replaced itself; the file it led to stays.
    put(f + "/target.txt", "theirs");
    fs::create_symlink("target.txt", f + "/link.txt");
    {
        // With replace set, the rename swaps out the link itself, not the file it points to.
        AtomicOutput out(f + "/link.txt", true);
        out.write("new", 3);
        out.commit();
    }
    EXPECT_FALSE(fs::is_symlink(f + "/link.txt"));
    EXPECT_EQ(contents(f + "/link.txt"), "new");
    EXPECT_EQ(contents(f + "/target.txt"), "theirs");
    fs::remove(f + "/link.txt");
    fs::remove(f + "/target.txt");

    // A final name that the folder takes, however long: the temporary name is cut to fit.
    const std::string longest(255, 'l');
    {
        AtomicOutput out(f + "/" + longest, false);
        // The hidden prefix and the suffix would push a 255-byte name past the folder's limit, so
        // the temporary name must be shortened to 255 bytes or fewer.
        EXPECT_LE(fs::path(out.temporary_path()).filename().string().size(), 255U);
        out.write("long", 4);
        out.commit();
    }
    EXPECT_EQ(contents(f + "/" + longest), "long");
    fs::remove(f + "/" + longest);

    // Replacing swaps the old file out and removes it.
    {
        // Replacing an existing file must leave neither the old file nor a temporary name behind.
        AtomicOutput out(f + "/a.txt", true);
        out.write("new", 3);
        out.commit();
    }
    EXPECT_EQ(contents(f + "/a.txt"), "new");
    EXPECT_EQ(names_in(f), std::vector<std::string>{"a.txt"});
}

TEST(CommitTogether, AllOrNoneWhenANameIsTakenMeanwhile) {
    // The table's name is taken after both were written: neither output appears, the name
    // keeps what took it, and without replacing nothing is renamed at all.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "no replace");
        const std::string f = new_folder("taken");
        std::optional<AtomicOutput> bag;
        std::optional<AtomicOutput> csv;
        // Both outputs are fully written before their names are taken, so the failure can only
        // come from the commit.
        const std::vector<AtomicOutput*> outputs = {written(bag, f + "/out.bag", replace, "bag"),
                                                    written(csv, f + "/out.csv", replace, "csv")};
        if (replace) {
            // A directory cannot be replaced: the bag is renamed first, then taken back.
            fs::create_directories(f + "/out.csv");
            put(f + "/out.bag", "old bag");
        } else {
            put(f + "/out.csv", "theirs");
        }
        try {
            commit_together(outputs);
            ADD_FAILURE() << "committed";
        } catch (const OutputError& e) {
            EXPECT_EQ(e.path(), f + "/out.csv");
            EXPECT_EQ(e.step(), OutputStep::kRename);
            EXPECT_EQ(e.code().value(), replace ? EISDIR : EEXIST);
            EXPECT_EQ(e.name_taken(), !replace);
        }
        EXPECT_FALSE(bag->committed());
        EXPECT_FALSE(csv->committed());
        // Destroying the uncommitted outputs must remove their temporary files, so only the names
        // that existed before remain.
        bag.reset();
        csv.reset();
        if (replace) {
            // The directory is still there and out.bag holds its old text again, so the first
            // rename was undone.
            EXPECT_EQ(names_in(f), (std::vector<std::string>{"out.bag", "out.csv"}));
            EXPECT_EQ(contents(f + "/out.bag"), "old bag");
        } else {
            EXPECT_EQ(names_in(f), std::vector<std::string>{"out.csv"});
            EXPECT_EQ(contents(f + "/out.csv"), "theirs");
        }
    }
}

// A tmpfs mounted for one case, unmounted at the end; not mounted when that is not allowed.
class Mount {
public:
    // Mounting needs privileges; when the call fails, mounted_ stays false and the test skips
    // instead of failing.
    explicit Mount(const std::string& folder) : folder_(folder) {
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    // A detached unmount succeeds even while something still uses the folder, so teardown does not
    // fail.
    ~Mount() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    // Copies are forbidden so that one mount is never unmounted twice.
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool mounted() const { return mounted_; }
    // A remount keeps the same size option and only switches the filesystem to read-only.
    bool remount_read_only() const {
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST(CommitTogether, ARenameThatFailsAfterAnotherTakesTheFirstBack) {
    // The bag in one folder is renamed, then the table's folder refuses the rename (read-only
    // by then): the bag must go again, its old contents back when it replaced a file.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "no replace");
        const std::string f = new_folder("half");
        const std::string other = f + "/table";
        fs::create_directories(other);
        // Only the table's subfolder is mounted, so the bag's folder stays writable when the mount
        // turns read-only.
        const Mount mount(other);
        if (!mount.mounted()) {
            GTEST_SKIP() << "a tmpfs cannot be mounted here";
        }
        if (replace) {
            put(f + "/out.bag", "old bag");
        }
        std::optional<AtomicOutput> bag;
        std::optional<AtomicOutput> csv;
        const std::vector<AtomicOutput*> outputs = {
            written(bag, f + "/out.bag", replace, "bag"),
            written(csv, other + "/out.csv", replace, "csv")};
        // finish runs while the tmpfs is still writable. After the remount, the commit's error
        // must come from the table's folder, as EROFS.
        csv->finish();
        ASSERT_TRUE(mount.remount_read_only());
        try {
            commit_together(outputs);
            ADD_FAILURE() << "committed";
        } catch (const OutputError& e) {
            EXPECT_EQ(e.path(), other + "/out.csv");
            EXPECT_EQ(e.code().value(), EROFS);
        }
        // Destroying the bag must remove whatever it left. Its folder should then hold only the
        // mount point, or the restored old file when replacing.
        bag.reset();
        EXPECT_EQ(names_in(f), replace ? (std::vector<std::string>{"out.bag", "table"})
                                       : (std::vector<std::string>{"table"}));
        if (replace) {
            EXPECT_EQ(contents(f + "/out.bag"), "old bag");
        }
    }
}

TEST(CommitTogether, FlushesEachFileBeforeItsRenameAndTheFolderAfter) {
    // system returns 0 only when strace starts and exits cleanly.
    if (::system("strace -V >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "strace is not installed";
    }
    const std::string f = new_folder("flush");
    const std::string trace = f + "/trace";
    fs::create_directories(f + "/out");
    // LeakSanitizer cannot run under ptrace: an instrumented probe goes without it here.
    ChildProcess probe({"strace", "-f", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", trace,
                        "-e", "trace=openat,close,fsync,fdatasync,rename,renameat,renameat2",
                        IO_PROBE_PATH, "commit", f + "/out"},
                       test::log_path("io-probe-strace"));
    // strace exits with the probe's status, so 0 here means both outputs were committed.
    ASSERT_EQ(probe.wait(std::chrono::seconds(60)), 0) << probe.output();
    EXPECT_EQ(names_in(f + "/out"), (std::vector<std::string>{"a", "b"}));

    // Replays the calls: which name each descriptor stands for when it is flushed.
    std::ifstream lines(trace);
    std::string line;
    std::map<int, std::string> open_names;
    std::vector<std::string> events;  // "sync NAME", "rename FROM TO"
    // The helper returns the next double-quoted text at or after from, and the index just past its
    // closing quote. For rename("x", "y") the first call gives ("x", 10); calling again from 10
    // gives "y". Unquoted arguments, such as renameat's AT_FDCWD, are skipped.
    const auto quoted = [](const std::string& text, std::size_t from) {
        const std::size_t start = text.find('"', from);
        const std::size_t end = text.find('"', start + 1);
        return std::make_pair(text.substr(start + 1, end - start - 1), end + 1);
    };
    while (std::getline(lines, line)) {
        // With -f, each line starts with a process id and spaces; this strips them before the call
        // name.
        const std::size_t call = line.find_first_not_of("0123456789 ");
        const std::string text = line.substr(call);
        const std::size_t equals = text.rfind(" = ");
        // The result comes after the last " = ". Lines without one count as -1 and are ignored.
        const int result = equals == std::string::npos ? -1 : std::atoi(text.c_str() + equals + 3);
        // A successful openat returns a descriptor, which is mapped to the path it opened. A later
        // open that reuses the number overwrites the entry, so each fsync sees the current name.
        if (text.rfind("openat(", 0) == 0 && result >= 0) {
            open_names[result] = quoted(text, 0).first;
        } else if (text.rfind("fsync(", 0) == 0 && result == 0) {
            // "fsync(" is 6 characters, so atoi reads the descriptor number that follows. Only
            // fsync is recorded as a flush.
            events.push_back("sync " + open_names[std::atoi(text.c_str() + 6)]);
        } else if (text.rfind("rename", 0) == 0 && result == 0) {
            const auto from = quoted(text, 0);
            events.push_back("rename " + from.first + " " + quoted(text, from.second).first);
        }
    }
    // Gives the index of the first event starting with start, or -1 when there is none.
    const auto position = [&events](const std::string& start) {
        const auto found = std::find_if(events.begin(), events.end(), [&](const std::string& e) {
            return e.rfind(start, 0) == 0;
        });
        return found == events.end() ? -1 : static_cast<int>(found - events.begin());
    };
    std::ostringstream all;
    for (const std::string& event : events) {
        all << event << '\n';
    }
    // On any failure, the full replayed event list is printed with it.
    SCOPED_TRACE(all.str());
    const std::string out = f + "/out";
    const int sync_a = position("sync " + out + "/.a.orvex.tmp-");
    const int sync_b = position("sync " + out + "/.b.orvex.tmp-");
    const int rename_a = position("rename " + out + "/.a.orvex.tmp-");
    const int rename_b = position("rename " + out + "/.b.orvex.tmp-");
    ASSERT_GE(sync_a, 0);
    ASSERT_GE(sync_b, 0);
    ASSERT_GE(rename_a, 0);
    ASSERT_GE(rename_b, 0);
    EXPECT_LT(sync_a, rename_a);
    EXPECT_LT(sync_b, rename_a);  // both complete on the disk before the first gets its name
    EXPECT_LT(rename_a, rename_b);
    // std::find matches the folder's own path exactly, so this is its first flush. It must come
    // after both renames, or the new names could be lost.
    const auto folder_sync = std::find(events.begin(), events.end(), "sync " + out);
    ASSERT_NE(folder_sync, events.end()) << "the folder is never flushed";
    EXPECT_GT(folder_sync - events.begin(), rename_b);
}

TEST(Leftovers, AKilledRunsTemporaryFileIsFoundAndARunningOnesIsNot) {
    const std::string f = new_folder("leftover");
    ChildProcess probe({IO_PROBE_PATH, "until-stopped", f}, test::log_path("io-probe-kill"));
    // The probe has written its temporary file once exactly one entry exists.
    ASSERT_TRUE(test::wait_for([&] { return names_in(f).size() == 1; }));
    probe.signal(SIGKILL);
    // The expected status for a kill is 128 plus the signal number.
    EXPECT_EQ(probe.wait(std::chrono::seconds(60)), 128 + SIGKILL);
    // An output under way here, and names that are not this program's temporary names.
    AtomicOutput running(f + "/b", false);
    running.write("x", 1);
    // These three names are left out: a different suffix, a random tail too short, and a name not
    // hidden behind a dot.
    put(f + "/.c.tmp-abcdef", "someone else's");
    put(f + "/.d.orvex.tmp-ab", "too short an end");
    put(f + "/e.orvex.tmp-abcdef", "not hidden");

    const std::vector<Leftover> leftovers = find_leftovers(f);
    ASSERT_EQ(leftovers.size(), 1U);
    EXPECT_EQ(leftovers.front().path.rfind(f + "/.a.orvex.tmp-", 0), 0U) << leftovers.front().path;
    // 4096 is the size of the block the probe wrote before it was killed.
    EXPECT_EQ(leftovers.front().size, 4096U);
    // A missing folder gives an empty list, not an exception.
    EXPECT_TRUE(find_leftovers(f + "/missing").empty());
}

TEST(StopSignals, TheSignalsStopTheProgramWhichTakesItsTemporaryFileAway) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        SCOPED_TRACE(signal_number);
        const std::string f = new_folder("signal");
        ChildProcess probe({IO_PROBE_PATH, "until-stopped", f}, test::log_path("io-probe-stop"));
        ASSERT_TRUE(test::wait_for([&] { return names_in(f).size() == 1; }));
        EXPECT_EQ(names_in(f), std::vector<std::string>{".a.orvex.tmp-*"});
        probe.signal(signal_number);
        // The probe turns each signal into a normal return of 1 after printing "stopped". The
        // output's destructor then runs and removes the temporary file.
        EXPECT_EQ(probe.wait(std::chrono::seconds(60)), 1) << probe.output();
        EXPECT_TRUE(names_in(f).empty());
    }

    // In this process: the flag, SIGPIPE left alone when not asked, the previous handlers back
    // afterwards.
    struct sigaction hangup_before {};
    struct sigaction pipe_before {};
    sigaction(SIGHUP, nullptr, &hangup_before);
    sigaction(SIGPIPE, nullptr, &pipe_before);
    {
        // With false, SIGPIPE is left as it was, but SIGHUP is caught. Raising it below therefore
        // sets the flag instead of ending the test process.
        const StopSignals signals(false);
        EXPECT_FALSE(StopSignals::requested());
        std::raise(SIGHUP);
        EXPECT_TRUE(StopSignals::requested());
        struct sigaction pipe_during {};
        sigaction(SIGPIPE, nullptr, &pipe_during);
        EXPECT_EQ(pipe_during.sa_handler, pipe_before.sa_handler);
    }
    // Once the guard is destroyed, SIGHUP's earlier handler must be back.
    struct sigaction hangup_after {};
    sigaction(SIGHUP, nullptr, &hangup_after);
    EXPECT_EQ(hangup_after.sa_handler, hangup_before.sa_handler);
}

TEST(WriteAll, EveryByteInOrderThroughPartialWritesAndAtAnOffset) {
    // A pipe takes 64 KiB at a time: the writes come back short while a thread drains it.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string first(300'000, '\0');
    std::string second(5, '\0');
    std::string third(700'001, '\0');
    for (std::string* piece : {&first, &second, &third}) {
        for (std::size_t i = 0; i < piece->size(); ++i) {
            (*piece)[i] = static_cast<char>((i * 7 + piece->size()) % 251);
        }
    }
    std::string received;
    // Draining runs on its own thread so the writer is not blocked forever on a full pipe. The
    // thread ends when the write end is closed and read returns 0.
    std::thread reader([&] {
        char block[4096];
        ssize_t got = 0;
        while ((got = ::read(ends[0], block, sizeof block)) > 0) {
            received.append(block, static_cast<std::size_t>(got));
        }
    });
    // The empty piece in the middle must be passed over without stopping the loop.
    iovec pieces[] = {{first.data(), first.size()},
                      {nullptr, 0},
                      {second.data(), second.size()},
                      {third.data(), third.size()}};
    write_all(ends[1], pieces, 4, "pipe");
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    // EXPECT_TRUE with == avoids printing a megabyte of data on failure; only the received size is
    // shown.
    EXPECT_TRUE(received == first + second + third) << received.size();

    // At an offset, the file position unchanged.
    const std::string f = new_folder("offset");
    const int fd = ::open((f + "/file").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    write_all(fd, "0123456789", 10, "file");
    // The offset write puts "ab" over "34" without moving the file position. The next plain write
    // therefore lands at 10 and appends "!".
    write_all(fd, "ab", 2, "file", off_t{3});
    write_all(fd, "!", 1, "file");
    ::close(fd);
    EXPECT_EQ(contents(f + "/file"), "012ab56789!");

    // A refusal names the output.
    try {
        // ends[1] is already closed, so the write fails with EBADF. The message is the output's
        // name, a colon, and the system's text.
        write_all(ends[1], "x", 1, "closed.bag");
        ADD_FAILURE() << "written";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EBADF);
        EXPECT_EQ(std::string(e.what()), "closed.bag: Bad file descriptor");
    }
}

}  // namespace
}  // namespace orvex::io
