/*
 * Walks an already loaded map file a second time and warns of what the load passed over in
 * silence. reportWarnings reads it in pieces and steps from the count to the pairs to whatever
 * follows; a piece taken as a pair goes to checkPair, a finished physical line to checkLineLength.
 * Both write through one Printer, whose count becomes the result. The cells come from the earlier
 * load, so the stream must be the one that filled them, and able to seek.
 */
#include "tools/map_warnings.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "document/map_format.h"
#include "pane/board_geometry.h"

namespace {

constexpr size_t kLongestRead = mapformat::kLineSize - 1;
// Characters of skipped text shown in a warning.
constexpr size_t kShownText = 20;

struct Printer {
    const char* name;
    std::FILE* out;
    int32_t count = 0;

    // One warning line, on the file's physical line `line`.
    void warn(int64_t line, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

// Counts before it looks at `out`, so a run with nullptr returns the same number as one that
// prints.
void Printer::warn(int64_t line, const char* format, ...) {
    ++count;
    if (out == nullptr) return;
    std::fprintf(out, "%s:%" PRId64 ": warning: ", name, line);
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    std::fputc('\n', out);
}

// Compared by hand because std::isspace follows the locale and is undefined for a negative char,
// which bytes above 0x7F can be.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The board square, 0 to 20, that most of a tile drawn at `origin` covers
// along one axis; -1 if it covers none. Square i spans [21i + 4, 21i + 23).
int32_t coveredSquare(int32_t origin) {
    const int64_t o = origin;
    const int64_t offset = o - kBoardMargin;
    // Floors the quotient, since C++ division rounds toward zero: origin -10 gives offset -14 and
    // first -1, not 0. A tile is narrower than the pitch, so it can only touch squares first and
    // first + 1.
    const int64_t first = offset >= 0 ? offset / kPitch : -((-offset + kPitch - 1) / kPitch);
    int32_t best = -1;
    int64_t bestOverlap = 0;
    for (int64_t i = first; i <= first + 1; ++i) {
        if (i < 0 || i >= kBoardSide) continue;
        const int64_t lo = o > kPitch * i + kBoardMargin ? o : kPitch * i + kBoardMargin;
        const int64_t hiTile = o + kSquareSize;
        const int64_t hiSquare = kPitch * i + kBoardMargin + kSquareSize;
        // Origin 20 overlaps square 0 by 23 - 20 = 3 and square 1 by 39 - 25 = 14, so square 1
        // wins. Where tile and square do not meet, the difference is zero or negative and cannot
        // beat bestOverlap.
        const int64_t overlap = (hiTile < hiSquare ? hiTile : hiSquare) - lo;
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

// Works the origin out in 64 bits and compares it with tileOrigin's. Coordinate 204522253 gives 21
// * 204522253 - 17 = 4294967296, which is 0 in 32 bits; coveredSquare(0) is square 0, so the
// warning names cell 1 on that axis.
bool wraps(int32_t coordinate) {
    return static_cast<int64_t>(coordinate) * kPitch - (kPitch - kBoardMargin) !=
           tileOrigin(coordinate);
}

// `text` as a warning shows it: at most kShownText characters, bytes that are
// not printable ASCII as \xNN.
void showText(const char* text, size_t length, char (&shown)[4 * kShownText + 4]) {
    size_t at = 0;
    for (size_t i = 0; i < length && i < kShownText; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            shown[at++] = static_cast<char>(c);
        } else {
            std::snprintf(shown + at, 5, "\\x%02X", c);
            at += 4;
        }
    }
    if (length > kShownText) {
        std::memcpy(shown + at, "...", 3);
        at += 3;
    }
    shown[at] = '\0';
}

// Each check stands alone, so one pair can draw several warnings. `number` counts from 1 and must
// not pass the length of `cells`; the cell is taken from there, not from the text.
void checkPair(Printer& printer, int64_t line, int32_t number, const char* rest,
               const Cell* cells) {
    const Cell cell = cells[number - 1];
    const char* end = rest + std::strlen(rest);
    while (end > rest && isBlank(end[-1])) --end;
    while (rest < end && isBlank(*rest)) ++rest;
    if (rest < end) {
        char shown[4 * kShownText + 4];
        showText(rest, static_cast<size_t>(end - rest), shown);
        printer.warn(line, "pair %d: text after the two numbers, not read: \"%s\"",
                     static_cast<int>(number), shown);
    }
    // Off the board the pointer reaches neither slot, and the verdict names them.
    if (cell.x >= 1 && cell.x <= kBoardSide && cell.y >= 1 && cell.y <= kBoardSide) {
        for (int32_t j = 0; j < number - 1; ++j) {
            if (cells[j] != cell) continue;
            printer.warn(line, "pairs %d and %d hold the same cell (%d, %d)",
                         static_cast<int>(j + 1), static_cast<int>(number),
                         static_cast<int>(cell.x), static_cast<int>(cell.y));
            // Only the first earlier slot is named: three pairs on one cell give 1 and 2, then 1
            // and 3, rather than every combination.
            break;
        }
    }
    if (cell == Cell{1, 1}) {
        printer.warn(
            line,
            "pair %d is a tile on the bottom-left cell (1, 1), which the pointer can neither "
            "place nor erase",
            static_cast<int>(number));
    }
    if (wraps(cell.x) || wraps(cell.y)) {
        const int32_t column = coveredSquare(tileOrigin(cell.x));
        const int32_t row = coveredSquare(tileOrigin(cell.y));
        if (column >= 0 && row >= 0) {
            printer.warn(
                line,
                "pair %d (%d, %d) is drawn over cell (%d, %d), where the pointer cannot erase it: "
                "its drawing position wraps past 32 bits",
                static_cast<int>(number), static_cast<int>(cell.x), static_cast<int>(cell.y),
                static_cast<int>(column + 1), static_cast<int>(row + 1));
        } else {
            printer.warn(
                line,
                "pair %d (%d, %d) is drawn over no cell: its drawing position wraps past 32 bits",
                static_cast<int>(number), static_cast<int>(cell.x), static_cast<int>(cell.y));
        }
    }
}

// A physical line as the walk sees it.
struct Line {
    int64_t number = 0;
    size_t length = 0;
    enum class First : uint8_t { Count, Pair, Other } first = First::Other;
    int32_t firstPair = 0;  // pair number of the line's first read, if a pair
    int32_t restFrom = 0;   // pairs read from its rest past the 99th character
    int32_t restTo = 0;
};

void checkLineLength(Printer& printer, const Line& line) {
    if (line.length <= kLongestRead) return;
    if (line.first == Line::First::Other && line.restFrom == 0) return;
    char what[40];
    if (line.first == Line::First::Pair) {
        std::snprintf(what, sizeof what, "pair %d's line", static_cast<int>(line.firstPair));
    } else {
        std::snprintf(what, sizeof what, "%s",
                      line.first == Line::First::Count ? "the count line" : "a line");
    }
    char rest[40];
    if (line.restFrom == 0) {
        std::snprintf(rest, sizeof rest, "a line of its own");
    } else if (line.restFrom == line.restTo) {
        std::snprintf(rest, sizeof rest, "pair %d", static_cast<int>(line.restFrom));
    } else {
        // A 250-character line starting pair 3 is read as 99, 99 and 52; if both later pieces are
        // taken as pairs, restFrom is 4 and restTo 5.
        std::snprintf(rest, sizeof rest, "pairs %d to %d", static_cast<int>(line.restFrom),
                      static_cast<int>(line.restTo));
    }
    printer.warn(
        line.number, "%s is %lu characters long, above %lu: the editor reads its rest as %s", what,
        static_cast<unsigned long>(line.length), static_cast<unsigned long>(kLongestRead), rest);
}

}  // namespace

int32_t reportWarnings(const char* name, std::FILE* stream, int32_t n, const Cell* cells,
                       std::FILE* out) {
    if (std::fseek(stream, 0, SEEK_SET) != 0) return -1;
    // Seeking drops the end-of-file flag, but an error flag can outlast it; both are cleared
    // before the new walk.
    std::clearerr(stream);
    static char block[mapformat::kBlockSize];
    mapformat::LineReader reader(stream, block, sizeof block);
    Printer printer{name, out};

    enum class Phase : uint8_t { Count, Pairs, After } phase = Phase::Count;
    int32_t pairs = 0;
    int64_t firstLineAfter = 0;
    int32_t linesAfter = 0;
    Line line;
    char read[mapformat::kLineSize];
    while (reader.readLine(read)) {
        const bool began = reader.lastReadBeganLine();
        if (began) {
            line = Line{};
            line.number = reader.lineOfLastRead();
        }
        line.length += reader.lastReadLength();
        // Judged by the piece, not by the line: the rest of a cut comment counts unless it starts
        // with one of these itself, so a pair can come out of it.
        const bool significant = read[0] != '#' && read[0] != '\n';
        if (significant) {
            switch (phase) {
            case Phase::Count:
                if (began) line.first = Line::First::Count;
                phase = n > 0 ? Phase::Pairs : Phase::After;
                break;
            case Phase::Pairs: {
                ++pairs;
                if (began) {
                    line.first = Line::First::Pair;
                    line.firstPair = pairs;
                } else {
                    if (line.restFrom == 0) line.restFrom = pairs;
                    line.restTo = pairs;
                }
                Cell scanned{};
                const char* rest = read;
                // Called only for where the numbers end: `scanned` is dropped, and checkPair uses
                // the loaded cell.
                mapformat::scanPairLine(read, scanned, &rest);
                checkPair(printer, reader.lineOfLastRead(), pairs, rest, cells);
                if (pairs == n) phase = Phase::After;
                break;
            }
            case Phase::After:
                if (began) {
                    if (linesAfter == 0) firstLineAfter = reader.lineOfLastRead();
                    ++linesAfter;
                }
                break;
            }
        }
        if (reader.lastReadEndedLine()) checkLineLength(printer, line);
    }
    // A last line without a line end has not been checked inside the loop.
    if (!reader.lastReadEndedLine()) checkLineLength(printer, line);
    if (reader.failed()) {
        errno = reader.systemError();
        return -1;
    }
    if (linesAfter > 0) {
        printer.warn(firstLineAfter,
                     "%d line%s after the %d counted pair%s, not read by the editor",
                     static_cast<int>(linesAfter), linesAfter == 1 ? "" : "s", static_cast<int>(n),
                     n == 1 ? "" : "s");
    }
    return printer.count;
}
