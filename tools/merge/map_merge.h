#pragma once

// Three maps into one, as git's merge driver asks: OURS with the changes
// THEIRS made since BASE, made the way a user would make them by hand in
// the editor. A change is a tile THEIRS has that BASE lacks (added) or one
// BASE has that THEIRS lacks (erased), wherever it lies: on the board, on
// the reserved cell, off the board. The slots are TileMap's: erased tiles
// free every slot that holds them, then each added tile OURS lacks goes,
// in THEIRS' slot order, into the first freed slot or after the last.

#include <cstdint>

#include "document/cell.h"
#include "document/tile_map.h"

// The tiles of one side as its file holds them: its first `n` slots.
struct MapSlots {
    const Cell* cells;
    int32_t n;
};

// How many of the tiles that found no slot a conflict names.
constexpr int32_t kNamedUnplaced = 5;

struct MergeOutcome {
    TileMap result;
    // Added tiles that did not fit in the slots: the merge is a conflict.
    int32_t unplaced = 0;
    Cell firstUnplaced[kNamedUnplaced];
};

void mergeMaps(MapSlots base, MapSlots ours, MapSlots theirs, MergeOutcome& outcome);
