#pragma once

// What changed between two maps, as their boards show it. A tile is where a
// slot's square is drawn (its origin in the pane's pixels): on a cell, on a
// cell its position wraps to, partly over the edge, or the corner patch of
// the never-used slots. Only squares that reach into the pane count; a freed
// slot and far-off positions show nothing and change nothing.

#include <cstdint>

#include "document/board.h"
#include "document/cell.h"
#include "document/tile_map.h"
#include "tools/render/board_picture.h"

struct DrawnTile {
    int32_t x, y;  // the square's bottom-left corner, viewport pixels
};

struct BoardDiff {
    int32_t added = 0;
    int32_t removed = 0;
    // Tiles both maps show, whose first slot (of those handed out) is another
    // one in the new map: the boards agree there, the files do not.
    int32_t moved = 0;
    DrawnTile addedAt[kSlotCount];
    DrawnTile removedAt[kSlotCount];
};

// Compares the boards of two maps given as their first `n` slots (the rest
// of the kSlotCount never used, as the editor holds them).
void compareBoards(const Cell* oldCells, int32_t oldN, const Cell* newCells, int32_t newN,
                   BoardDiff& diff);

// Marks the changes on the new map's picture: a white plus in a white frame
// on each added tile, a black minus in a black frame where a tile went.
void markChanges(const BoardDiff& diff, BoardPicture& picture);

// "+3 -1", then " (2 unchanged slots moved)" when any were; NUL-terminated.
void describeChanges(const BoardDiff& diff, char* text, int size);
