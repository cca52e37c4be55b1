// tilvane-check FILE...: says for each map file whether Tilvane loads it and
// what it holds, or why it does not load and on which line. It reads through
// the editor's own parse(), so its verdict is the editor's.

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "document/cell.h"
#include "document/map_format.h"
#include "pane/board_geometry.h"
#include "tilvane_version.h"

namespace {

const char kUsage[] =
    "usage: tilvane-check [--quiet] FILE...\n"
    "Says for each Tilvane map file (.smp) whether the editor loads it and, if\n"
    "not, why and on which line.\n"
    "\n"
    "  --quiet    print nothing; only the exit status tells\n"
    "  --help     print this and stop\n"
    "  --version  print the version and stop\n"
    "\n"
    "Exit status: 0 when every file loads, 1 when any does not, 2 for a usage error.\n";

// Slots named one by one on the line of a file that loads; the rest are
// counted.
constexpr int kNamedSlots = 8;

bool onTheBoard(Cell c) { return c.x >= 1 && c.x <= kBoardSide && c.y >= 1 && c.y <= kBoardSide; }

void reportLoaded(const char* name, int32_t n, const Cell* cells) {
    int32_t onBoard = 0;
    int32_t freed = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (cells[i] == kFreedCell) {
            ++freed;
        } else if (onTheBoard(cells[i])) {
            ++onBoard;
        }
    }
    std::printf("%s: ok: %d slots, %d tiles on the board, %d freed", name, static_cast<int>(n),
                static_cast<int>(onBoard), static_cast<int>(freed));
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
        std::printf("%s pair %d (%d, %d%s)", named == 0 ? "; off the board:" : ",", static_cast<int>(i + 1),
                    static_cast<int>(c.x), static_cast<int>(c.y), c == kUnusedCell ? ": the corner patch" : "");
        ++named;
    }
    if (unnamed > 0) std::printf(" and %d more", static_cast<int>(unnamed));
    std::printf("\n");
}

// Prints the file's verdict unless quiet; true if it loads.
bool check(const char* name, bool quiet) {
    std::FILE* stream = std::fopen(name, "rb");
    if (stream == nullptr) {
        if (!quiet) std::printf("%s: cannot open: %s\n", name, std::strerror(errno));
        return false;
    }
    int32_t n = 0;
    static Cell cells[mapformat::kMaxCells];
    mapformat::Verdict verdict;
    const bool ok = mapformat::parse(stream, n, cells, verdict);
    std::fclose(stream);
    if (quiet) return ok;
    if (ok) {
        reportLoaded(name, n, cells);
    } else if (verdict.refusal == mapformat::Refusal::ReadError) {
        std::printf("%s: cannot read: %s\n", name, std::strerror(verdict.systemError));
    } else {
        char reason[128];
        mapformat::describe(verdict, reason, sizeof reason);
        std::printf("%s:%" PRId64 ": %s\n", name, verdict.line, reason);
    }
    return ok;
}

int usageError(const char* problem, const char* what) {
    std::fprintf(stderr, "tilvane-check: %s%s\n%s", problem, what, kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    bool quiet = false;
    int first = 1;
    for (; first < argc; ++first) {
        const char* arg = argv[first];
        if (std::strcmp(arg, "--") == 0) {
            ++first;
            break;
        }
        if (arg[0] != '-' || arg[1] == '\0') break;
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::puts("tilvane-check " TILVANE_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--quiet") == 0 || std::strcmp(arg, "-q") == 0) {
            quiet = true;
            continue;
        }
        return usageError("unknown option ", arg);
    }
    if (first >= argc) return usageError("no file named", "");

    bool allLoad = true;
    for (int i = first; i < argc; ++i) allLoad = check(argv[i], quiet) && allLoad;
    return allLoad ? 0 : 1;
}
