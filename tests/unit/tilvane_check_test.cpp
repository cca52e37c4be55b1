// The native tilvane-check, run as a user runs it: its lines, its exit
// statuses, and its verdict against MapFile::load's on the whole fuzz corpus.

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

// Where the tool's standard output goes.
enum class Output { File, Full, Closed };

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
                 Output output = Output::File, const Input& input = {}) {
    ToolRun run;
    const std::string outPath = folder.file(".out");
    const std::string errPath = folder.file(".err");
    int pipeEnds[2] = {-1, -1};
    if (input.kind == Input::Pipe && pipe(pipeEnds) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(output == Output::Full ? "/dev/full" : outPath.c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = input.kind == Input::Pipe ? pipeEnds[0] : open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        dup2(in, 0);
        if (input.kind == Input::Pipe) close(pipeEnds[1]);
        if (output == Output::Closed) close(1);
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

TEST_F(TilvaneCheck, PrintsOneLinePerFileAndFailsIfAnyIsRefused) {
    std::string tenOff;
    for (int i = 0; i < 10; ++i) tenOff += "0 22\n";
    struct Case {
        const char* name;
        std::string bytes;
        std::string line;  // after "PATH"
    };
    const Case cases[] = {
        {"as-written.smp", "ROWS 3\r\n\r\n3 4\r\n-1 -1\r\n21 21\r\n",
         ": ok: 3 slots, 2 tiles on the board, 1 freed"},
        {"empty.smp", "ROWS 0\r\n\r\n", ": ok: 0 slots, 0 tiles on the board, 0 freed"},
        {"off.smp", "ROWS 4\n30 2\n0 0\n5 6\n-1 -1\n",
         ": ok: 4 slots, 1 tile on the board, 1 freed; off the board: pair 1 (30, 2), "
         "pair 2 (0, 0: the corner patch)"},
        {"many-off.smp", "ROWS 10\n" + tenOff,
         ": ok: 10 slots, 0 tiles on the board, 0 freed; off the board: "
         "pair 1 (0, 22), pair 2 (0, 22), "
         "pair 3 (0, 22), pair 4 (0, 22), pair 5 (0, 22), pair 6 (0, 22), pair 7 (0, 22), "
         "pair 8 (0, 22) and 2 more"},
        {"lower.smp", "# by hand\r\n\r\nrows 1\r\n5 6\r\n",
         ":3: the first significant line is not a count line: ROWS must be in capitals"},
        {"short.smp", "ROWS 3\n5 6\n# 7 8\n", ":3: the file ends after 1 of 3 pairs"},
        {"wide.smp", "ROWS 2\n5 6\n7 99999999999\n",
         ":3: the number 99999999999 does not fit 32 bits"},
        {"wide-count.smp", "ROWS -2147483649\n", ":1: the number -2147483649 does not fit 32 bits"},
        {"above.smp", "ROWS 401\n", ":1: the count 401 is above 400"},
        {"negative.smp", "\n# x\nROWS -5\n", ":3: the count -5 is negative"},
    };
    std::vector<std::string> paths;
    std::string expected;
    bool allLoad = true;
    for (const Case& c : cases) {
        const std::string path = mapFile(c.name, c.bytes);
        paths.push_back(path);
        expected += path + c.line + "\n";
        allLoad = allLoad && c.line.rfind(": ok:", 0) == 0;
        SCOPED_TRACE(c.name);
        const ToolRun alone = runCheck(folder, {path});
        EXPECT_EQ(alone.out, path + c.line + "\n");
        EXPECT_EQ(alone.status, c.line.rfind(": ok:", 0) == 0 ? 0 : 1);
        EXPECT_EQ(alone.err, "");
    }
    const ToolRun all = runCheck(folder, paths);
    EXPECT_EQ(all.out, expected);
    EXPECT_EQ(all.status, 1);

    const ToolRun good = runCheck(folder, {paths[0], paths[1], paths[2], paths[3]});
    EXPECT_EQ(good.status, 0);
    const ToolRun quiet = runCheck(folder, {"--quiet", paths[0], paths[4]});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.status, 1);
    const ToolRun quietGood = runCheck(folder, {"-q", paths[0]});
    EXPECT_EQ(quietGood.out, "");
    EXPECT_EQ(quietGood.status, 0);
}

TEST_F(TilvaneCheck, CountsSlotsAndTheTilesTheBoardShowsInWordsThatAgree) {
    struct Case {
        std::string bytes;
        std::string line;  // after "PATH"
    };
    const Case cases[] = {
        {"ROWS 1\n5 6\n", ": ok: 1 slot, 1 tile on the board, 0 freed"},
        {"ROWS 1\n-1 -1\n", ": ok: 1 slot, 0 tiles on the board, 1 freed"},
        // Two slots on one cell show one tile.
        {"ROWS 3\n5 6\n+5 06\n7 8\n", ": ok: 3 slots, 2 tiles on the board, 0 freed"},
        {"ROWS 2\n5 6\n5 6\n", ": ok: 2 slots, 1 tile on the board, 0 freed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string path = mapFile("count.smp", c.bytes);
        const ToolRun run = runCheck(folder, {path});
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), path + c.line);
        EXPECT_EQ(run.status, 0);
    }
}

TEST_F(TilvaneCheck, AFileThatCannotBeReadIsTroubleOnStderrEvenWhenQuiet) {
    const std::string good = mapFile("good.smp", "ROWS 0\n");
    const std::string refused = mapFile("refused.smp", "rows 0\n");
    const std::string missing = folder.file("absent.smp");
    const std::string cannotOpen =
        "tilvane-check: cannot open `" + missing + "`: No such file or directory\n";
    const std::string isFolder = "tilvane-check: `" + folder.dir() + "` is a folder\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {"a missing file", {missing}, "", cannotOpen, 2},
        {"a missing file, quiet", {"-q", missing}, "", cannotOpen, 2},
        {"a folder", {folder.dir()}, "", isFolder, 2},
        {"a folder, quiet and strict", {folder.dir(), "--strict", "-q"}, "", isFolder, 2},
        {"the others are still checked",
         {missing, good},
         good + ": ok: 0 slots, 0 tiles on the board, 0 freed\n",
         cannotOpen,
         2},
        {"trouble outweighs a refusal",
         {refused, missing},
         refused + ":1: the first significant line is not a count line: ROWS must be in capitals\n",
         cannotOpen,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runCheck(folder, c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.status, c.status);
    }
}

TEST_F(TilvaneCheck, UsageErrorsAreOneLineAndAHintHelpAndVersionGoToStdout) {
    const std::string good = mapFile("good.smp", "ROWS 0\n");
    const std::string hint = "try 'tilvane-check --help'\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string err;  // exactly
        bool usageOnStdout;
    };
    const Case cases[] = {
        {"no file", {}, 2, "tilvane-check: no file named\n" + hint, false},
        {"only an option", {"--quiet"}, 2, "tilvane-check: no file named\n" + hint, false},
        {"unknown option",
         {"--fast", good},
         2,
         "tilvane-check: unknown option --fast\n" + hint,
         false},
        {"unknown option after a file",
         {good, "--fast"},
         2,
         "tilvane-check: unknown option --fast\n" + hint,
         false},
        {"unknown short option",
         {"-x", good},
         2,
         "tilvane-check: unknown option -x\n" + hint,
         false},
        {"unknown short option in a bundle",
         {"-qx", good},
         2,
         "tilvane-check: unknown option -x\n" + hint,
         false},
        {"unknown format",
         {"--format=xml", good},
         2,
         "tilvane-check: unknown format `xml`: report, gcc, json or github\n" + hint,
         false},
        {"no format",
         {good, "--format"},
         2,
         "tilvane-check: --format needs a value\n" + hint,
         false},
        {"a value to an option that takes none",
         {"--strict=yes", good},
         2,
         "tilvane-check: --strict takes no value\n" + hint,
         false},
        {"help", {"--help"}, 0, "", true},
        {"short help", {"-h"}, 0, "", true},
        {"help wins over files", {"--strict", "-h", good}, 0, "", true},
        {"help after a file", {good, "--help"}, 0, "", true},
        {"help cut short", {"--he"}, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runCheck(folder, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out.rfind("Usage: tilvane-check [OPTION]... FILE...\n", 0) == 0,
                  c.usageOnStdout)
            << run.out;
        if (!c.usageOnStdout) {
            EXPECT_EQ(run.out, "");
        }
    }
    // "--" ends the options, so a file may be called "--help".
    const std::string dashed = mapFile("--help", "ROWS 0\n");
    EXPECT_EQ(runCheck(folder, {"--", "--help"}).status,
              2);  // relative to the tool's folder: absent
    EXPECT_EQ(runCheck(folder, {"--", dashed}).status, 0);
    EXPECT_EQ(runCheck(folder, {"--", good, "-q"}).status, 2);  // "-q" is a file there

    for (const char* option : {"--version", "-V", "-qV", "--vers"}) {
        const ToolRun version = runCheck(folder, {option});
        // The version first, as help2man reads it, then who holds the copyright.
        EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1),
                  "tilvane-check " TILVANE_VERSION "\n")
            << option;
        EXPECT_NE(version.out.find("\nCopyright (c) "), std::string::npos) << version.out;
        EXPECT_EQ(version.status, 0) << option;
    }
}

TEST_F(TilvaneCheck, AReportThatCannotBeWrittenFailsWithTheReasonOnStderr) {
    const std::string good = mapFile("good.smp", "ROWS 1\n5 6\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Output output;
        std::string err;
    };
    const Case cases[] = {
        {"full disk",
         {good},
         Output::Full,
         "tilvane-check: cannot write the report: No space left on device\n"},
        {"closed stdout",
         {good},
         Output::Closed,
         "tilvane-check: cannot write the report: Bad file descriptor\n"},
        {"help on a full disk",
         {"--help"},
         Output::Full,
         "tilvane-check: cannot write the report: No space left on device\n"},
        {"version, stdout closed",
         {"-V"},
         Output::Closed,
         "tilvane-check: cannot write the report: Bad file descriptor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runCheck(folder, c.args, c.output);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.err);
    }
    // Quiet writes nothing, so nothing can fail.
    EXPECT_EQ(runCheck(folder, {"--quiet", good}, Output::Full).status, 0);
}

TEST_F(TilvaneCheck, WarnsAfterTheVerdictWithTheValuesAndFailsOnlyWhenStrict) {
    const std::string spaces96(96, ' ');
    struct Case {
        const char* name;
        std::string bytes;
        std::string warnings;  // the lines after the verdict, each after "PATH"
        int status;            // without --strict; with it, 1 whenever there is a warning
    };
    const Case cases[] = {
        {"as the editor writes it", "ROWS 3\r\n\r\n3 4\r\n-1 -1\r\n-1 -1\r\n# end\r\n\r\n", "", 0},
        {"a pair line of exactly 99 characters", "ROWS 1\r\n5 6" + spaces96 + "\r\n", "", 0},
        {"off the board without wrapping", "ROWS 2\n30 2\n0 0\n", "", 0},
        {"lines after the counted pairs", "ROWS 1\n5 6\n7 8\n# c\n\n 9 9\n",
         ":3: warning: 2 lines after the 1 counted pair, not read by the editor\n", 0},
        {"a pair line longer than 99 characters, its rest the next pair",
         "ROWS 2\n5 6" + spaces96 + "7 8\n",
         ":2: warning: pair 1's line is 102 characters long, above 99: "
         "the editor reads its rest as pair 2\n",
         0},
        {"the last pair line longer than 99 characters", "ROWS 1\n5 6" + spaces96 + "7 8\n",
         ":2: warning: pair 1's line is 102 characters long, above 99: "
         "the editor reads its rest as a line of its own\n",
         0},
        {"a comment longer than 99 characters, its rest a pair", "ROWS 1\n#" + spaces96 + "  7 8\n",
         ":2: warning: a line is 102 characters long, above 99: "
         "the editor reads its rest as pair 1\n",
         0},
        {"a comment longer than 99 characters, its rest the count line",
         "#" + std::string(98, 'c') + "ROWS 1\n5 6\n",
         ":1: warning: a line is 105 characters long, above 99: "
         "the editor reads its rest as the count line\n",
         0},
        {"text after the two numbers",
         "ROWS 2\n5 6 tiles\t\n7 8 \x01\"" + std::string(30, 'z') + "\n",
         ":2: warning: pair 1: text after the two numbers, not read: \"tiles\"\n"
         ":3: warning: pair 2: text after the two numbers, not read: "
         "\"\\x01\\x22zzzzzzzzzzzzzzzzzz...\"\n",
         0},
        {"a board cell held by two slots; freed and off-board slots not counted",
         "ROWS 7\n5 6\n-1 -1\n-1 -1\n+5 6\n30 2\n30 2\n5 06\n",
         ":5: warning: pairs 1 and 4 hold the same cell (5, 6)\n"
         ":8: warning: pairs 1 and 7 hold the same cell (5, 6)\n",
         0},
        {"a tile on the bottom-left cell", "ROWS 1\n1 1\n",
         ":2: warning: pair 1 is a tile on the bottom-left cell (1, 1), "
         "which the pointer can neither place nor erase\n",
         0},
        {"a position that wraps onto a cell", "ROWS 1\n1840700276 11\n",
         ":2: warning: pair 1 (1840700276, 11) is drawn over cell (6, 11), "
         "where the pointer cannot erase it: its drawing position wraps past 32 bits\n",
         0},
        {"a position that wraps off the board", "ROWS 1\n5 2000000000\n",
         ":2: warning: pair 1 (5, 2000000000) is drawn over no cell: "
         "its drawing position wraps past 32 bits\n",
         0},
        {"a refused file has no warnings", "ROWS 2\n1 1\n", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = mapFile("w.smp", c.bytes);
        std::string expected;
        for (size_t at = 0; at < c.warnings.size();) {
            const size_t next = c.warnings.find('\n', at) + 1;
            expected += path + c.warnings.substr(at, next - at);
            at = next;
        }
        const ToolRun run = runCheck(folder, {path});
        const size_t verdictEnd = run.out.find('\n') + 1;
        EXPECT_EQ(run.out.substr(verdictEnd), expected);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, "");
        // Options after the file count as before it; a long one may be cut short.
        const ToolRun strict = runCheck(folder, {path, "--strict"});
        EXPECT_EQ(strict.out, run.out);
        EXPECT_EQ(strict.status, c.warnings.empty() ? c.status : 1);
        const ToolRun quiet = runCheck(folder, {"--str", path, "-q"});
        EXPECT_EQ(quiet.out, "");
        EXPECT_EQ(quiet.status, strict.status);
    }
}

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

            const ToolRun fromPipe =
                runCheck(folder, with("-"), Output::File, Input{Input::Pipe, c.bytes, {}});
            EXPECT_EQ(fromPipe.out, expected);
            EXPECT_EQ(fromPipe.err, "");
            EXPECT_EQ(fromPipe.status, fromFile.status);

            const ToolRun fromFifo =
                runCheck(folder, with(fifo), Output::File, Input{Input::Fifo, c.bytes, fifo});
            EXPECT_EQ(fromFifo.out, renamed(fromFile.out, path, fifo));
            EXPECT_EQ(fromFifo.status, fromFile.status);
        }
    }
}

// A second "-" finds standard input at its end, as cat does.
TEST_F(TilvaneCheck, StandardInputAmongFilesIsReadOnceInItsPlace) {
    const std::string good = mapFile("good.smp", "ROWS 0\n");
    const ToolRun run =
        runCheck(folder, {good, "-", "-"}, Output::File, Input{Input::Pipe, "ROWS 1\n1 1\n", {}});
    EXPECT_EQ(run.out, good +
                           ": ok: 0 slots, 0 tiles on the board, 0 freed\n"
                           "<stdin>: ok: 1 slot, 1 tile on the board, 0 freed\n"
                           "<stdin>:2: warning: pair 1 is a tile on the bottom-left cell (1, 1), "
                           "which the pointer can neither place nor erase\n"
                           "<stdin>:1: no count line before the end of the file\n");
    EXPECT_EQ(run.status, 1);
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
