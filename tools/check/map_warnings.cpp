/*
 * Turns the events of one parse into a list of warnings, and later words each warning as a line of
 * text. listenForWarnings resets the counters and returns a listener; during the parse hear passes
 * each event to its handler, which adds to the shared Warnings. finishWarnings must follow a
 * successful parse, because lines after the pairs are only tallied until then. describeWarning
 * needs nothing but the finished Warning.
 */
#include "tools/check/map_warnings.h"

#include <cstdio>
#include <cstring>

#include "pane/board_geometry.h"

namespace {

using mapformat::Event;
using mapformat::EventKind;
using mapformat::Role;

Warning& add(Warnings& warnings, WarningKind kind, int64_t line) {
    // The bound is exact (see kMaxWarnings); the last slot only guards it.
    if (warnings.count < kMaxWarnings) ++warnings.count;
    Warning& warning = warnings.list[warnings.count - 1];
    // Resets every field, since the list is reused between files and would otherwise keep values
    // of an earlier warning.
    warning = Warning{kind};
    warning.line = line;
    return warning;
}

// A warning of the read `event` tells of, at its line and column.
Warning& add(Warnings& warnings, WarningKind kind, const Event& event) {
    Warning& warning = add(warnings, kind, event.line);
    warning.column = event.column;
    return warning;
}

// The board square, 0 to kBoardSide - 1, that most of a tile drawn at
// `origin` covers along one axis; -1 if it covers none.
int32_t coveredSquare(int32_t origin) {
    // Widened to 64 bits first: a wrapped origin can lie near the 32-bit limits, where taking off
    // the margin would overflow.
    const int64_t o = origin;
    const int64_t offset = o - kBoardMargin;
    // Division rounded down, also below zero, where C++ rounds towards zero. Were the pitch 10,
    // offset -1 would give -1 and offset -11 would give -2.
    const int64_t first = offset >= 0 ? offset / kPitch : -((-offset + kPitch - 1) / kPitch);
    int32_t best = -1;
    int64_t bestOverlap = 0;
    for (int64_t i = first; i <= first + 1; ++i) {
        if (i < 0 || i >= kBoardSide) continue;
        const int64_t square = squareOrigin(static_cast<int32_t>(i));
        const int64_t lo = o > square ? o : square;
        const int64_t hiTile = o + kSquareSize;
        const int64_t hiSquare = square + kSquareSize;
        // The nearer of the two far edges less the farther of the two near edges; zero or negative
        // when tile and square do not meet, which leaves best as it was.
        const int64_t overlap = (hiTile < hiSquare ? hiTile : hiSquare) - lo;
        // Strictly greater, so on a tie the lower square wins.
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = static_cast<int32_t>(i);
        }
    }
    return best;
}

// Whether the tile of `coordinate` is drawn elsewhere than its cell's place,
// because the 32-bit position wrapped.
bool wraps(int32_t coordinate) {
    // The left side is the position in 64 bits, where it cannot wrap; for coordinate 1 it comes to
    // kBoardMargin. Any difference from tileOrigin means that the 32-bit result wrapped.
    return static_cast<int64_t>(coordinate) * kPitch - (kPitch - kBoardMargin) !=
           tileOrigin(coordinate);
}

void onPair(Warnings& warnings, const Event& event) {
    const Cell cell = event.cell;
    if (event.pair <= kSlotCount) warnings.cells[event.pair - 1] = cell;
    // Off the board the pointer reaches neither slot, and the verdict names them.
    if (isOnBoard(cell)) {
        // Looks only at earlier pairs, so it relies on pairs arriving in order from 1. It stops at
        // the first match, giving a pair at most one such warning: if pairs 2, 5 and 7 share a
        // cell, 5 and 7 each name 2.
        for (int32_t j = 0; j < event.pair - 1; ++j) {
            if (warnings.cells[j] != cell) continue;
            Warning& same = add(warnings, WarningKind::SameCell, event);
            same.pair = event.pair;
            same.otherPair = j + 1;
            same.cell = cell;
            break;
        }
    }
    if (isReservedCell(cell)) add(warnings, WarningKind::ReservedCell, event).pair = event.pair;
    if (wraps(cell.x) || wraps(cell.y)) {
        // coveredSquare counts from 0 and gives -1 for none; adding 1 turns that into cell numbers
        // from 1, with 0 for none. Both axes must hit for the tile to lie over a cell.
        const Cell covered{coveredSquare(tileOrigin(cell.x)) + 1,
                           coveredSquare(tileOrigin(cell.y)) + 1};
        const bool onto = covered.x > 0 && covered.y > 0;
        Warning& wrapped =
            add(warnings, onto ? WarningKind::WrapsOntoCell : WarningKind::WrapsOffBoard, event);
        wrapped.pair = event.pair;
        wrapped.cell = cell;
        if (onto) wrapped.covered = covered;
    }
}

void onLongLine(Warnings& warnings, const Event& event) {
    // A long comment or line after the pairs whose rest the editor skips
    // changes nothing it loads.
    const bool holdsWhatIsRead = event.first == Role::Count || event.first == Role::Pair ||
                                 event.restFirstPair != 0 || event.restIsCount;
    if (!holdsWhatIsRead) return;
    Warning& warning = add(warnings, WarningKind::LongLine, event.line);
    warning.length = event.length;
    warning.first = event.first;
    warning.pair = event.pair;
    warning.restFirstPair = event.restFirstPair;
    warning.restLastPair = event.restLastPair;
    warning.restIsCount = event.restIsCount;
}

// The listener's callback; context is the Warnings given to listenForWarnings.
void hear(void* context, const Event& event) {
    Warnings& warnings = *static_cast<Warnings*>(context);
    switch (event.kind) {
    case EventKind::CountLine: warnings.counted = event.count; break;
    case EventKind::Pair: onPair(warnings, event); break;
    case EventKind::TextAfterPair: {
        Warning& text = add(warnings, WarningKind::TextAfterPair, event);
        text.pair = event.pair;
        text.textLength = event.textLength;
        // Copies at most kShownText bytes and no terminator, while textLength keeps the full
        // length, so showText can tell that the text was cut.
        std::memcpy(text.text, event.text,
                    event.textLength < kShownText ? event.textLength : kShownText);
        break;
    }
    case EventKind::LongLine: onLongLine(warnings, event); break;
    case EventKind::LineAfterPairs:
        // Only the first such line is remembered; the rest just raise the tally, so a long tail
        // makes one warning.
        if (warnings.linesAfter++ == 0) warnings.firstLineAfter = event.line;
        break;
    case EventKind::ReadErrorAfterPairs:
        add(warnings, WarningKind::ReadErrorAfterPairs, 0).systemError = event.systemError;
        break;
    }
}

// `text` as a warning shows it: at most kShownText characters, bytes that are
// not printable ASCII, and the quote and backslash, as \xNN.
void showText(const Warning& warning, char (&shown)[4 * kShownText + 4]) {
    // The buffer fits the worst case exactly: four characters for each byte shown, three dots and
    // the terminator. A tab, for example, becomes \x09.
    size_t at = 0;
    for (size_t i = 0; i < warning.textLength && i < kShownText; ++i) {
        const unsigned char c = static_cast<unsigned char>(warning.text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            shown[at++] = static_cast<char>(c);
        } else {
            // Size 5 is the four characters plus a terminator, which the next write replaces.
            std::snprintf(shown + at, 5, "\\x%02X", c);
            at += 4;
        }
    }
    if (warning.textLength > kShownText) {
        std::memcpy(shown + at, "...", 3);
        at += 3;
    }
    shown[at] = '\0';
}

void describeLongLine(const Warning& warning, char* text, size_t size) {
    char what[40];
    if (warning.first == Role::Pair) {
        std::snprintf(what, sizeof what, "pair %d's line", static_cast<int>(warning.pair));
    } else {
        std::snprintf(what, sizeof what, "%s",
                      warning.first == Role::Count ? "the count line" : "a line");
    }
    char rest[40];
    // The count is tested before the pairs, so it wins if the rest holds both. Pairs count from 1,
    // which leaves 0 free to mean that the rest holds none.
    if (warning.restIsCount) {
        std::snprintf(rest, sizeof rest, "the count line");
    } else if (warning.restFirstPair == 0) {
        std::snprintf(rest, sizeof rest, "a line of its own");
    } else if (warning.restFirstPair == warning.restLastPair) {
        std::snprintf(rest, sizeof rest, "pair %d", static_cast<int>(warning.restFirstPair));
    } else {
        std::snprintf(rest, sizeof rest, "pairs %d to %d", static_cast<int>(warning.restFirstPair),
                      static_cast<int>(warning.restLastPair));
    }
    std::snprintf(
        text, size, "%s is %lld characters long, above %d: the editor reads its rest as %s", what,
        static_cast<long long>(warning.length), static_cast<int>(mapformat::kLongestRead), rest);
}

}  // namespace

// Call before each parse. The listener points at `warnings`, which must outlive the parse. The
// list and cells keep old contents, as count and the pair number limit what is read.
mapformat::Listener listenForWarnings(Warnings& warnings) {
    warnings.count = 0;
    warnings.counted = 0;
    warnings.firstLineAfter = 0;
    warnings.linesAfter = 0;
    return mapformat::Listener{hear, &warnings};
}

// Call once for each parse, as a second call would add the warning again. It comes last in the
// list, whatever its line number.
void finishWarnings(Warnings& warnings) {
    if (warnings.linesAfter == 0) return;
    Warning& after = add(warnings, WarningKind::LinesAfterPairs, warnings.firstLineAfter);
    after.lines = warnings.linesAfter;
    after.counted = warnings.counted;
}

// Text longer than `size` is cut by snprintf, still terminated as long as size is not 0.
void describeWarning(const Warning& warning, char* text, size_t size) {
    const int pair = static_cast<int>(warning.pair);
    const int x = static_cast<int>(warning.cell.x);
    const int y = static_cast<int>(warning.cell.y);
    switch (warning.kind) {
    case WarningKind::LinesAfterPairs:
        std::snprintf(text, size, "%lld line%s after the %d counted pair%s, not read by the editor",
                      static_cast<long long>(warning.lines), warning.lines == 1 ? "" : "s",
                      static_cast<int>(warning.counted), warning.counted == 1 ? "" : "s");
        return;
    case WarningKind::LongLine: describeLongLine(warning, text, size); return;
    case WarningKind::TextAfterPair: {
        char shown[4 * kShownText + 4];
        showText(warning, shown);
        std::snprintf(text, size, "pair %d: text after the two numbers, not read: \"%s\"", pair,
                      shown);
        return;
    }
    case WarningKind::SameCell:
        // The earlier pair comes first, as in "pairs 2 and 5 hold the same cell (3, 4)".
        std::snprintf(text, size, "pairs %d and %d hold the same cell (%d, %d)",
                      static_cast<int>(warning.otherPair), pair, x, y);
        return;
    case WarningKind::ReservedCell:
        std::snprintf(text, size,
                      "pair %d is a tile on the bottom-left cell (%d, %d), which the pointer can "
                      "neither place nor erase",
                      pair, static_cast<int>(kReservedCell.x), static_cast<int>(kReservedCell.y));
        return;
    case WarningKind::WrapsOntoCell:
        std::snprintf(text, size,
                      "pair %d (%d, %d) is drawn over cell (%d, %d), where the pointer cannot "
                      "erase it: its drawing position wraps past 32 bits",
                      pair, x, y, static_cast<int>(warning.covered.x),
                      static_cast<int>(warning.covered.y));
        return;
    case WarningKind::WrapsOffBoard:
        std::snprintf(text, size,
                      "pair %d (%d, %d) is drawn over no cell: its drawing position wraps past 32 "
                      "bits",
                      pair, x, y);
        return;
    case WarningKind::ReadErrorAfterPairs:
        std::snprintf(text, size, "cannot read on past the counted pairs for the warnings: %s",
                      std::strerror(warning.systemError));
        return;
    }
    // Reached only by a kind outside the cases above, so that text is still filled.
    std::snprintf(text, size, "?");
}
