// tilvane-check FILE...: says for each map file whether Tilvane loads it and
// what it holds, or why it does not load and on which line, then warns of
// what the editor loads without a word. It reads through the editor's own
// parse(), so its verdict is the editor's.

#include <getopt.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "document/cell.h"
#include "document/map_format.h"
#include "pane/board_geometry.h"
#include "tilvane_version.h"
#include "tools/cli_system.h"
#include "tools/console_pause.h"
#include "tools/map_warnings.h"

#ifdef _WIN32
// NOTE: msvcrt's own wildcard expansion works in the ANSI code page, which
// turns a name it cannot hold into question marks, and hands a pattern that
// matches nothing on as a name. Patterns are expanded here instead
// (cli::Matches), from the UTF-16 arguments.
extern "C" {
int _dowildcard = 0;
}
#endif

namespace {

#ifdef _WIN32
#define TILVANE_WINDOWS_HELP " (also /?)"
#define TILVANE_WINDOWS_PATTERNS                                                     \
    "A FILE with * or ? in its last part is a pattern (maps\\*.smp): the files it\n" \
    "matches, as the folder lists them; one that matches no file is trouble.\n"      \
    "\n"
#define TILVANE_LICENSE_FILE "LICENSE.txt"
#else
#define TILVANE_WINDOWS_HELP ""
#define TILVANE_WINDOWS_PATTERNS ""
#define TILVANE_LICENSE_FILE "LICENSE in the source"
#endif

// help2man makes the manual page from this, so the Linux build's carries
// nothing of Windows.
const char kUsage[] =
    "Usage: tilvane-check [OPTION]... FILE...\n"
    "Says for each Tilvane map file (.smp) whether the editor loads it and, if\n"
    "not, why and on which line. After the verdict on a file that loads, one\n"
    "line for each thing the editor takes without a word but a person may not\n"
    "mean: lines after the counted pairs, a line longer than 99 characters, text\n"
    "after the two numbers, a cell held by two slots, a tile on the bottom-left\n"
    "cell, a slot drawn away from its cell because its position wraps.\n"
    "\n"
    "  -q, --quiet          print nothing on standard output: the exit status\n"
    "                       tells, and trouble is still said on standard error\n"
    "      --strict         a file with a warning fails like one that does not load\n"
    "      --format=FORMAT  report (the default: a line for each file, then its\n"
    "                       warnings), gcc (only what is wrong, as\n"
    "                       FILE:LINE: error: ... and FILE:LINE: warning: ...),\n"
    "                       json (one document), or github (workflow commands)\n"
    "  -h, --help           print this and stop" TILVANE_WINDOWS_HELP
    "\n"
    "  -V, --version        print the version and stop\n"
    "\n"
    "Options may stand before, between and after the files, short ones together\n"
    "(-qV), long ones cut short while they stay unambiguous (--str); after --\n"
    "every argument is a file.\n"
    "\n" TILVANE_WINDOWS_PATTERNS
    "Exit status:\n"
    "  0  every file loads (and, with --strict, has no warning)\n"
    "  1  a file does not load, or, with --strict, has a warning\n"
    "  2  trouble: a usage error, a file that cannot be opened or read, or a report\n"
    "     that cannot be written; the reason is on standard error\n";

// Paragraphs apart, so that the manual page keeps them apart.
const char kVersion[] =
    "tilvane-check " TILVANE_VERSION "\n" TILVANE_COPYRIGHT
    "\n\n"
    "MIT License: free to use, change and share, with no warranty (see " TILVANE_LICENSE_FILE
    ").\n\n"
    "Report faults at " TILVANE_HOMEPAGE "\n";

// Slots named one by one on the line of a file that loads; the rest are
// counted.
constexpr int kNamedSlots = 8;

bool onTheBoard(Cell c) { return c.x >= 1 && c.x <= kBoardSide && c.y >= 1 && c.y <= kBoardSide; }

const char* plural(int32_t n) { return n == 1 ? "" : "s"; }

void reportLoaded(const char* name, int32_t n, const Cell* cells) {
    // Two slots on one cell are one tile on the screen.
    bool held[kBoardSide][kBoardSide] = {};
    int32_t tiles = 0;
    int32_t freed = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Cell c = cells[i];
        if (c == kFreedCell) {
            ++freed;
        } else if (onTheBoard(c) && !held[c.x - 1][c.y - 1]) {
            held[c.x - 1][c.y - 1] = true;
            ++tiles;
        }
    }
    cli::print(stdout, "%s: ok: %d slot%s, %d tile%s on the board, %d freed", name,
               static_cast<int>(n), plural(n), static_cast<int>(tiles), plural(tiles),
               static_cast<int>(freed));
    // The editor draws these beyond the board, or, for (0, 0), as the patch
    // in the bottom-left corner: a hand-made file may not mean them.
    int named = 0;
    int32_t unnamed = 0;
    for (int32_t i = 0; i < n; ++i) {
        const Cell c = cells[i];
        if (c == kFreedCell || onTheBoard(c)) continue;
        if (named == kNamedSlots) {
            ++unnamed;
            continue;
        }
        cli::print(stdout, "%s pair %d (%d, %d%s)", named == 0 ? "; off the board:" : ",",
                   static_cast<int>(i + 1), static_cast<int>(c.x), static_cast<int>(c.y),
                   c == kUnusedCell ? ": the corner patch" : "");
        ++named;
    }
    if (unnamed > 0) cli::print(stdout, " and %d more", static_cast<int>(unnamed));
    cli::print(stdout, "\n");
}

enum class Format : uint8_t { Report, Gcc, Json, Github };

struct Options {
    bool quiet = false;
    bool strict = false;
    Format format = Format::Report;
};

// What one file gives the exit status; the worst of all files is the run's.
enum class Result : uint8_t { Pass, Fail, Trouble };

Result worse(Result a, Result b) { return a > b ? a : b; }

// Trouble is not a verdict on the map: it goes to standard error whatever
// --quiet says, so that a mistyped path never passes for a refused map.
void trouble(const char* format, ...) __attribute__((format(printf, 1, 2)));

void trouble(const char* format, ...) {
    static char line[cli::kNameSize + 256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    cli::print(stderr, "tilvane-check: %s\n", line);
}

// Prints the file's verdict and warnings unless quiet.
Result check(const char* name, std::FILE* stream, const Options& options) {
    std::FILE* const out = options.quiet ? nullptr : stdout;
    int32_t n = 0;
    static Cell cells[mapformat::kMaxCells];
    mapformat::Verdict verdict;
    const bool ok = mapformat::parse(stream, n, cells, verdict);
    if (!ok) {
        if (verdict.refusal == mapformat::Refusal::ReadError) {
            trouble("cannot read `%s`: %s", name, std::strerror(verdict.systemError));
            return Result::Trouble;
        }
        if (out == nullptr) return Result::Fail;
        char reason[128];
        mapformat::describe(verdict, reason, sizeof reason);
        cli::print(out, "%s:%" PRId64 ": %s\n", name, verdict.line, reason);
        return Result::Fail;
    }
    if (out) reportLoaded(name, n, cells);
    const int32_t warnings = reportWarnings(name, stream, n, cells, out);
    if (warnings < 0) {
        // The file loads, but what it holds beyond that is unknown.
        trouble("cannot read `%s` again for its warnings: %s", name, std::strerror(errno));
        return Result::Trouble;
    }
    return options.strict && warnings > 0 ? Result::Fail : Result::Pass;
}

// Opens each file a FILE argument names and checks it.
Result checkArgument(const char* argument, const Options& options) {
    cli::Matches matches(argument);
    Result result = Result::Pass;
    const char* name = nullptr;
    while (matches.next(name)) {
        int error = 0;
        std::FILE* stream = cli::openForReading(name, error);
        if (stream == nullptr) {
            if (error == EISDIR) {
                trouble("`%s` is a folder", name);
            } else {
                trouble("cannot open `%s`: %s", name, std::strerror(error));
            }
            result = Result::Trouble;
            continue;
        }
        result = worse(result, check(name, stream, options));
        std::fclose(stream);
    }
    if (matches.isPatternWithoutMatch()) {
        trouble("No file matches `%s`", argument);
        result = Result::Trouble;
    }
    return result;
}

// Where nobody can type (a console window of its own, opened by a
// double-click), a hint to type --help helps nobody: the usage itself shows.
int usageError(const char* format, ...) __attribute__((format(printf, 1, 2)));

int usageError(const char* format, ...) {
    static char line[cli::kNameSize + 256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    cli::print(stderr, "tilvane-check: %s\n", line);
    if (aloneOnAConsoleWindow()) {
        cli::print(stderr, "\n%s", kUsage);
    } else {
        cli::print(stderr, "try 'tilvane-check --help'\n");
    }
    return 2;
}

// The report is only as good as its last byte: a full disk or a closed
// standard output fails the run.
bool flushed() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    cli::print(stderr, "tilvane-check: cannot write the report: %s\n", std::strerror(errno));
    return false;
}

constexpr int kStrict = 0x100;
constexpr int kFormat = 0x101;

const option kLongOptions[] = {
    {"quiet", no_argument, nullptr, 'q'},
    {"strict", no_argument, nullptr, kStrict},
    {"format", required_argument, nullptr, kFormat},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool parseFormat(const char* text, Format& format) {
    static const struct {
        const char* name;
        Format format;
    } kFormats[] = {{"report", Format::Report},
                    {"gcc", Format::Gcc},
                    {"json", Format::Json},
                    {"github", Format::Github}};
    for (const auto& known : kFormats) {
        if (std::strcmp(text, known.name) == 0) {
            format = known.format;
            return true;
        }
    }
    return false;
}

int printAndStop(const char* text) {
    cli::print(stdout, "%s", text);
    return flushed() ? 0 : 2;
}

int run(int argc, char** argv) {
#ifdef _WIN32
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "/?") == 0) return printAndStop(kUsage);
    }
#endif
    Options options;
    // The messages are the program's own, the same on both builds (glibc's
    // and MinGW's getopt word theirs differently).
    opterr = 0;
    // ':' first: a missing value is told apart from an unknown option.
    for (;;) {
        const int previous = optind;
        const int c = getopt_long(argc, argv, ":qhV", kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
        case 'q': options.quiet = true; break;
        case kStrict: options.strict = true; break;
        case kFormat:
            if (!parseFormat(optarg, options.format))
                return usageError("unknown format `%s`: report, gcc, json or github", optarg);
            break;
        case 'h': return printAndStop(kUsage);
        case 'V': return printAndStop(kVersion);
        default: {
            // The argument it was read from.
            const char* arg = argv[optind > previous ? optind - 1 : previous];
            if (std::strncmp(arg, "--", 2) != 0) {
                if (c == ':') return usageError("-%c needs a value", optopt);
                return usageError("unknown option -%c", optopt);
            }
            const char* equals = std::strchr(arg, '=');
            // NOTE: glibc calls a value given to an option that takes none
            // an unknown option ('?'), MinGW's getopt a missing value (':').
            if (optopt != 0 && equals != nullptr)
                return usageError("%.*s takes no value", static_cast<int>(equals - arg), arg);
            if (c == ':') return usageError("%s needs a value", arg);
            return usageError("unknown option %s", arg);
        }
        }
    }
    if (optind >= argc) return usageError("no file named");

    Result result = Result::Pass;
    for (int i = optind; i < argc; ++i) {
        result = worse(result, checkArgument(argv[i], options));
        if (!flushed()) return 2;
    }
    return static_cast<int>(result);
}

}  // namespace

#ifdef _WIN32
// NOTE: MinGW calls wmain, with the arguments in UTF-16, when linked with
// -municode.
int wmain(int argc, wchar_t** argv) {
    const int status = run(argc, cli::utf8Arguments(argc, argv));
#else
int main(int argc, char** argv) {
    const int status = run(argc, argv);
#endif
    waitForKeyIfAloneOnConsole();
    return status;
}
