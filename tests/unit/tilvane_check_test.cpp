// The native tilvane-check, run as a user runs it where a table of command
// lines cannot say it: a pipe or FIFO read like the file of the same bytes,
// and its verdict against MapFile::load's on the whole fuzz corpus. Its
// command lines and what each prints are tests/tools/tilvane-check.toml.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/map_file.h"
#include "support/host_recorder.h"
#include "support/temp_folder.h"
#include "tilvane_version.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// What the tool's standard input is: nothing (/dev/null), a pipe, or a FIFO
// at `fifo` that the tool is to open by name; `bytes` go into either, from
// this process while the tool reads.
struct Input {
    enum Kind { None, Pipe, Fifo } kind = None;
    std::string bytes;
    std::string fifo;
};

// Writes all of `bytes` to `fd` and closes it.
void feed(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;  // the tool stopped reading
        at += static_cast<size_t>(n);
    }
    close(fd);
}

ToolRun runCheck(const TempFolder& folder, const std::vector<std::string>& args,
                 const Input& input = {}) {
    ToolRun run;
    const std::string outPath = folder.file(".out");
    const std::string errPath = folder.file(".err");
    int pipeEnds[2] = {-1, -1};
    if (input.kind == Input::Pipe && pipe(pipeEnds) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = input.kind == Input::Pipe ? pipeEnds[0] : open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        dup2(in, 0);
        if (input.kind == Input::Pipe) close(pipeEnds[1]);
        std::vector<char*> argv{const_cast<char*>(TILVANE_CHECK)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TILVANE_CHECK, argv.data());
        _exit(127);
    }
    // NOTE: a write to a pipe whose reader has gone raises SIGPIPE; the
    // test wants the failed write instead.
    signal(SIGPIPE, SIG_IGN);
    if (input.kind == Input::Pipe) {
        close(pipeEnds[0]);
        feed(pipeEnds[1], input.bytes);
    } else if (input.kind == Input::Fifo && child > 0) {
        // Opening blocks until the tool opens the FIFO to read it.
        const int fd = open(input.fifo.c_str(), O_WRONLY);
        if (fd >= 0) feed(fd, input.bytes);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return run;
    run.status = WEXITSTATUS(status);
    run.out = readBytes(outPath);
    run.err = readBytes(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

class TilvaneCheck : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.ok()); }

    std::string mapFile(const std::string& name, const std::string& bytes) {
        const std::string path = folder.file(name);
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }

    TempFolder folder;
};

// The report of FILE with its name put back as NAME.
std::string renamed(const std::string& out, const std::string& from, const std::string& to) {
    std::string result;
    for (size_t at = 0; at < out.size();) {
        const size_t next = out.find('\n', at);
        std::string line = out.substr(at, next == std::string::npos ? next : next + 1 - at);
        if (line.rfind(from, 0) == 0) line = to + line.substr(from.size());
        result += line;
        at = next == std::string::npos ? out.size() : next + 1;
    }
    return result;
}

TEST_F(TilvaneCheck, ReadsStandardInputAsDashAndAPipeOrFifoLikeAFile) {
    const std::string longPair = "5 6" + std::string(96, ' ') + "7 8\n";
    std::string big = "ROWS 1\n";
    // More than a pipe holds and than one block of the reader: the tool must
    // read while it is written.
    while (big.size() < 3 * 65536) big += "# a comment line of a long map, to fill a pipe twice\n";
    big += "9 9\n10 10 tail\n";
    struct Case {
        const char* name;
        std::string bytes;
        int status;        // without --strict
        int strictStatus;  // with it
    };
    const Case cases[] = {
        {"clean", "ROWS 1\n\n3 4\n", 0, 0},
        {"text after the pair", "ROWS 1\n3 4 tree\n", 0, 1},
        {"a long line and lines after", "ROWS 2\n" + longPair + "# c\n1 1\n", 0, 1},
        {"refused", "ROWS 2\n3 4\n", 1, 1},
        {"not a map", "hello\n", 1, 1},
        {"empty", "", 1, 1},
        {"longer than a pipe holds", big, 0, 1},
    };
    const std::string fifo = folder.file("map.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = mapFile("map.smp", c.bytes);
        for (bool strict : {false, true}) {
            SCOPED_TRACE(strict ? "--strict" : "");
            std::vector<std::string> options;
            if (strict) options.push_back("--strict");
            const auto with = [&](const std::string& name) {
                std::vector<std::string> args = options;
                args.push_back(name);
                return args;
            };
            const ToolRun fromFile = runCheck(folder, with(path));
            EXPECT_EQ(fromFile.status, strict ? c.strictStatus : c.status) << fromFile.out;
            const std::string expected = renamed(fromFile.out, path, "<stdin>");
            ASSERT_NE(expected, fromFile.out);

            const ToolRun fromPipe = runCheck(folder, with("-"), Input{Input::Pipe, c.bytes, {}});
            EXPECT_EQ(fromPipe.out, expected);
            // Nothing on stderr but the same summary.
            EXPECT_EQ(fromPipe.err, fromFile.err);
            EXPECT_EQ(fromPipe.err.rfind("tilvane-check: 1 file: ", 0), 0u) << fromPipe.err;
            EXPECT_EQ(fromPipe.status, fromFile.status);

            const ToolRun fromFifo =
                runCheck(folder, with(fifo), Input{Input::Fifo, c.bytes, fifo});
            EXPECT_EQ(fromFifo.out, renamed(fromFile.out, path, fifo));
            EXPECT_EQ(fromFifo.status, fromFile.status);
        }
    }
}

TEST_F(TilvaneCheck, AgreesWithTheEditorsLoadOnTheWholeFuzzCorpus) {
    DIR* dir = opendir(TILVANE_FUZZ_CORPUS);
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    int loaded = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = std::string(TILVANE_FUZZ_CORPUS) + "/" + name;
        MapFile record;
        ASSERT_TRUE(setPath(record.path, path));
        shownWarnings().clear();
        const bool loads = record.load();
        loaded += loads;
        const ToolRun run = runCheck(folder, {path});
        EXPECT_EQ(run.status, loads ? 0 : 1);
        // A refused file names a line; a loaded one its slots, as many as load() gave.
        if (loads) {
            EXPECT_EQ(run.out.rfind(path + ": ok: " + std::to_string(record.rowCount) +
                                        (record.rowCount == 1 ? " slot," : " slots,"),
                                    0),
                      0u)
                << run.out;
        } else {
            EXPECT_EQ(run.out.rfind(path + ":", 0), 0u);
            EXPECT_TRUE(run.out.size() > path.size() + 1 &&
                        isdigit(static_cast<unsigned char>(run.out[path.size() + 1])))
                << run.out;
        }
    }
    // The corpus holds both kinds.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, static_cast<int>(names.size()));
}

}  // namespace
