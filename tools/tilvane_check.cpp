// tilvane-check FILE...: says for each map file whether Tilvane loads it and
// what it holds, or why it does not load and on which line, then warns of
// what the editor loads without a word. It reads through the editor's own
// parse(), once, so its verdict is the editor's and a pipe works like a
// file. tools/map_report.h finds; this file prints.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "document/board.h"
#include "document/cell.h"
#include "document/map_format.h"
#include "tilvane_version.h"
#include "tools/console_pause.h"
#include "tools/map_report.h"
#include "tools/map_warnings.h"

#ifdef _WIN32
// NOTE: cmd.exe hands wildcards to the program unexpanded. With this set,
// MinGW's start-up code has msvcrt expand them before main(); a pattern
// that matches nothing reaches main() as written.
extern "C" {
int _dowildcard = -1;
}
#endif

namespace {

const char kUsage[] =
    "Usage: tilvane-check [OPTION]... FILE...\n"
    "Says for each Tilvane map file (.smp) whether the editor loads it and, if\n"
    "not, why and on which line. After the verdict on a file that loads, one\n"
    "line for each thing the editor takes without a word but a person may not\n"
    "mean: lines after the counted pairs, a line longer than 99 characters, text\n"
    "after the two numbers, a cell held by two slots, a tile on the bottom-left\n"
    "cell, a slot drawn away from its cell because its position wraps.\n"
    "\n"
    "  -q, --quiet    print nothing; only the exit status tells\n"
    "      --strict   a file with a warning fails like one that does not load\n"
    "  -h, --help     print this and stop (on Windows also /?)\n"
    "  -V, --version  print the version and stop\n"
    "\n"
    "A FILE of - is standard input, reported as <stdin>.\n"
    "\n"
    "On Windows, wildcards in FILE are expanded (maps\\*.smp); a pattern that\n"
    "matches nothing is reported as a file that cannot be opened.\n"
    "\n"
    "Exit status: 0 when every file loads, 1 when any does not (or cannot be read,\n"
    "or has a warning under --strict, or the report cannot be written), 2 for a\n"
    "usage error.\n";

const char kVersion[] =
    "tilvane-check " TILVANE_VERSION "\n" TILVANE_COPYRIGHT
    "\n"
    "MIT License: free to use, change and share, with no warranty (see LICENSE).\n"
    "Report faults at " TILVANE_HOMEPAGE "\n";

// Slots named one by one on the line of a file that loads; the rest are
// counted.
constexpr int kNamedSlots = 8;

void printLoaded(const char* name, const MapReport& report, std::FILE* out) {
    std::fprintf(out, "%s: ok: %d slots, %d tiles on the board, %d freed", name,
                 static_cast<int>(report.slots), static_cast<int>(report.onBoard),
                 static_cast<int>(report.freed));
    // The editor draws these beyond the board, or, for (0, 0), as the patch
    // in the bottom-left corner: a hand-made file may not mean them.
    int named = 0;
    int32_t unnamed = 0;
    for (int32_t i = 0; i < report.slots; ++i) {
        const Cell c = report.cells[i];
        if (c == kFreedCell || isOnBoard(c)) continue;
        if (named == kNamedSlots) {
            ++unnamed;
            continue;
        }
        std::fprintf(out, "%s pair %d (%d, %d%s)", named == 0 ? "; off the board:" : ",",
                     static_cast<int>(i + 1), static_cast<int>(c.x), static_cast<int>(c.y),
                     c == kUnusedCell ? ": the corner patch" : "");
        ++named;
    }
    if (unnamed > 0) std::fprintf(out, " and %d more", static_cast<int>(unnamed));
    std::fprintf(out, "\n");
}

// The verdict's line, then one line for each warning, "NAME:LINE: warning: ...".
void printReport(const char* name, const MapReport& report, std::FILE* out) {
    switch (report.outcome) {
    case MapReport::Outcome::CannotOpen:
        std::fprintf(out, "%s: cannot open: %s\n", name, std::strerror(report.systemError));
        return;
    case MapReport::Outcome::CannotRead:
        std::fprintf(out, "%s: cannot read: %s\n", name, std::strerror(report.systemError));
        return;
    case MapReport::Outcome::Refused: {
        char reason[128];
        mapformat::describe(report.verdict, reason, sizeof reason);
        std::fprintf(out, "%s:%" PRId64 ": %s\n", name, report.verdict.line, reason);
        return;
    }
    case MapReport::Outcome::Loads: break;
    }
    printLoaded(name, report, out);
    for (int32_t i = 0; i < report.warnings.count; ++i) {
        const Warning& warning = report.warnings.list[i];
        char text[256];
        describeWarning(warning, text, sizeof text);
        if (warning.line > 0) {
            std::fprintf(out, "%s:%" PRId64 ": warning: %s\n", name, warning.line, text);
        } else {
            std::fprintf(out, "%s: warning: %s\n", name, text);
        }
    }
}

struct Options {
    bool quiet = false;
    bool strict = false;
};

// Prints the file's verdict and warnings unless quiet; true if it loads (and,
// under --strict, has no warning).
bool check(const char* argument, const Options& options) {
    static MapReport report;
    checkMapFile(argument, report);
    if (!options.quiet) printReport(shownName(argument), report, stdout);
    if (report.outcome != MapReport::Outcome::Loads) return false;
    return !(options.strict && report.warnings.count > 0);
}

int usageError(const char* problem, const char* what) {
    std::fprintf(stderr, "tilvane-check: %s%s\ntry 'tilvane-check --help'\n", problem, what);
    return 2;
}

// The report is only as good as its last byte: a full disk or a closed
// standard output fails the run.
bool flushed() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "tilvane-check: cannot write the report: %s\n", std::strerror(errno));
    return false;
}

bool isOption(const char* arg, const char* shortForm, const char* longForm) {
    return std::strcmp(arg, shortForm) == 0 || std::strcmp(arg, longForm) == 0;
}

int run(int argc, char** argv) {
    Options options;
    int first = 1;
    for (; first < argc; ++first) {
        const char* arg = argv[first];
        if (std::strcmp(arg, "--") == 0) {
            ++first;
            break;
        }
#ifdef _WIN32
        const bool windowsHelp = std::strcmp(arg, "/?") == 0;
#else
        const bool windowsHelp = false;
#endif
        if (windowsHelp || isOption(arg, "-h", "--help")) {
            std::fputs(kUsage, stdout);
            return flushed() ? 0 : 1;
        }
        if (arg[0] != '-' || arg[1] == '\0') break;
        if (isOption(arg, "-V", "--version")) {
            std::fputs(kVersion, stdout);
            return flushed() ? 0 : 1;
        }
        if (isOption(arg, "-q", "--quiet")) {
            options.quiet = true;
        } else if (std::strcmp(arg, "--strict") == 0) {
            options.strict = true;
        } else {
            return usageError("unknown option ", arg);
        }
    }
    if (first >= argc) return usageError("no file named", "");

    bool allPass = true;
    for (int i = first; i < argc; ++i) {
        allPass = check(argv[i], options) && allPass;
        if (!flushed()) return 1;
    }
    return allPass ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    waitForKeyIfAloneOnConsole();
    return status;
}
