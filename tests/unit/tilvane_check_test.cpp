// The native tilvane-check, run as a user runs it: its lines, its exit
// statuses, and its verdict against MapFile::load's on the whole fuzz corpus.

#include <dirent.h>
#include <fcntl.h>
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

ToolRun runCheck(const TempFolder& folder, const std::vector<std::string>& args) {
    ToolRun run;
    const std::string outPath = folder.file(".out");
    const std::string errPath = folder.file(".err");
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0) _exit(127);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(TILVANE_CHECK)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TILVANE_CHECK, argv.data());
        _exit(127);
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
        {"as-written.smp", "ROWS 3\r\n\r\n3 4\r\n-1 -1\r\n21 21\r\n", ": ok: 3 slots, 2 tiles on the board, 1 freed"},
        {"empty.smp", "ROWS 0\r\n\r\n", ": ok: 0 slots, 0 tiles on the board, 0 freed"},
        {"off.smp", "ROWS 4\n30 2\n0 0\n5 6\n-1 -1\n",
         ": ok: 4 slots, 1 tiles on the board, 1 freed; off the board: pair 1 (30, 2), "
         "pair 2 (0, 0: the corner patch)"},
        {"many-off.smp", "ROWS 10\n" + tenOff,
         ": ok: 10 slots, 0 tiles on the board, 0 freed; off the board: pair 1 (0, 22), pair 2 (0, 22), "
         "pair 3 (0, 22), pair 4 (0, 22), pair 5 (0, 22), pair 6 (0, 22), pair 7 (0, 22), "
         "pair 8 (0, 22) and 2 more"},
        {"lower.smp", "# by hand\r\n\r\nrows 1\r\n5 6\r\n",
         ":3: the first significant line is not a count line: ROWS must be in capitals"},
        {"short.smp", "ROWS 3\n5 6\n# 7 8\n", ":3: the file ends after 1 of 3 pairs"},
        {"wide.smp", "ROWS 2\n5 6\n7 99999999999\n", ":3: a number does not fit 32 bits"},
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

    const ToolRun good = runCheck(folder, {paths[0], paths[1], paths[2]});
    EXPECT_EQ(good.status, 0);
    const ToolRun quiet = runCheck(folder, {"--quiet", paths[0], paths[4]});
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.status, 1);
    const ToolRun quietGood = runCheck(folder, {"-q", paths[0]});
    EXPECT_EQ(quietGood.out, "");
    EXPECT_EQ(quietGood.status, 0);
}

TEST_F(TilvaneCheck, SaysWhyAFileCannotBeRead) {
    const std::string missing = folder.file("absent.smp");
    const ToolRun run = runCheck(folder, {missing, folder.dir()});
    EXPECT_EQ(run.out, missing + ": cannot open: No such file or directory\n" + folder.dir() +
                           ": cannot read: Is a directory\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(TilvaneCheck, UsageErrorsHelpAndVersion) {
    const std::string good = mapFile("good.smp", "ROWS 0\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        bool usageOnStdout;
        bool usageOnStderr;
    };
    const Case cases[] = {
        {"no file", {}, 2, false, true},
        {"only an option", {"--quiet"}, 2, false, true},
        {"unknown option", {"--fast", good}, 2, false, true},
        {"help", {"--help"}, 0, true, false},
        {"help wins over files", {"--help", good}, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = runCheck(folder, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out.rfind("usage: tilvane-check", 0) == 0, c.usageOnStdout) << run.out;
        EXPECT_EQ(run.err.find("usage: tilvane-check") != std::string::npos, c.usageOnStderr) << run.err;
    }
    // "--" ends the options, so a file may be called "--help".
    const std::string dashed = mapFile("--help", "ROWS 0\n");
    EXPECT_EQ(runCheck(folder, {"--", "--help"}).status, 1);  // relative to the tool's folder: absent
    EXPECT_EQ(runCheck(folder, {"--", dashed}).status, 0);

    const ToolRun version = runCheck(folder, {"--version"});
    EXPECT_EQ(version.out, "tilvane-check " TILVANE_VERSION "\n");
    EXPECT_EQ(version.status, 0);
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
            EXPECT_EQ(run.out.rfind(path + ": ok: " + std::to_string(record.rowCount) + " slots,", 0), 0u)
                << run.out;
        } else {
            EXPECT_EQ(run.out.rfind(path + ":", 0), 0u);
            EXPECT_TRUE(run.out.size() > path.size() + 1 && isdigit(static_cast<unsigned char>(run.out[path.size() + 1])))
                << run.out;
        }
    }
    // The corpus holds both kinds.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, static_cast<int>(names.size()));
}

}  // namespace
