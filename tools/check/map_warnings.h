#pragma once

// What the editor loads from a map file without a word but a person may not
// mean: lines it never reads, lines it cuts, text it skips, slots it draws
// where the pointer cannot reach them. The warnings are heard from
// mapformat::parse's own pass over the file (listenForWarnings), kept in a
// record in file order, and put into words by describeWarning; nothing here
// reads a file.

#include <cstddef>
#include <cstdint>

#include "document/board.h"
#include "document/cell.h"
#include "document/map_format.h"

enum class WarningKind : uint8_t {
    LinesAfterPairs,      // lines: how many; counted: the file's count
    LongLine,             // length, first, pair, restFirstPair, restLastPair, restIsCount
    TextAfterPair,        // pair, text
    SameCell,             // pair, otherPair (the earlier one), cell
    ReservedCell,         // pair
    WrapsOntoCell,        // pair, cell, covered: the cell it is drawn over
    WrapsOffBoard,        // pair, cell
    ReadErrorAfterPairs,  // systemError; line 0: it has none
};

// Characters of skipped text a warning shows.
constexpr size_t kShownText = 20;

struct Warning {
    WarningKind kind;
    int64_t line = 0;    // the file's physical line, from 1
    int64_t column = 1;  // where on it the read warned of begins; 1 for a whole line
    int32_t pair = 0;
    int32_t otherPair = 0;
    Cell cell{};
    Cell covered{};
    int64_t lines = 0;
    int32_t counted = 0;
    int64_t length = 0;
    mapformat::Role first = mapformat::Role::Skipped;
    int32_t restFirstPair = 0;
    int32_t restLastPair = 0;
    bool restIsCount = false;
    // TextAfterPair: its first kShownText bytes, and its whole length.
    char text[kShownText] = {};
    size_t textLength = 0;
    int systemError = 0;
};

// At most three warnings a pair (text after it; the same cell as an earlier
// pair and the reserved cell, or a wrapped position), one for each long line
// that holds the count or a pair, one for the lines after the pairs and one
// for a failed read after them.
constexpr int32_t kMaxWarnings = 3 * kSlotCount + (kSlotCount + 1) + 2;

struct Warnings {
    int32_t count = 0;
    Warning list[kMaxWarnings];

    // What the listener keeps while the file is read.
    Cell cells[kSlotCount] = {};
    int32_t counted = 0;
    int64_t firstLineAfter = 0;
    int64_t linesAfter = 0;
};

// A listener for mapformat::parse that fills `warnings`, emptied first.
// Call finishWarnings once parse() has returned true; the record means
// nothing for a file that does not load.
mapformat::Listener listenForWarnings(Warnings& warnings);
void finishWarnings(Warnings& warnings);

// The sentence of a warning, without file or line, as in
// "pair 1 is a tile on the bottom-left cell (1, 1), ...". Always
// NUL-terminates `text` (size > 0).
void describeWarning(const Warning& warning, char* text, size_t size);
