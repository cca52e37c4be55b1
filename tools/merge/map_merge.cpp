#include "tools/merge/map_merge.h"

namespace {

// Whether `cell` is a tile of `side`: a freed slot is no tile.
bool holds(MapSlots side, Cell cell) {
    if (cell == kFreedCell) return false;
    for (int32_t i = 0; i < side.n; ++i) {
        if (side.cells[i] == cell) return true;
    }
    return false;
}

}  // namespace

void mergeMaps(MapSlots base, MapSlots ours, MapSlots theirs, MergeOutcome& outcome) {
    TileMap& map = outcome.result;
    map.assign(ours.cells, ours.n);
    outcome.unplaced = 0;
    for (int32_t i = 0; i < base.n; ++i) {
        const Cell tile = base.cells[i];
        if (tile != kFreedCell && !holds(theirs, tile)) map.eraseAnyCell(tile.x, tile.y);
    }
    for (int32_t i = 0; i < theirs.n; ++i) {
        const Cell tile = theirs.cells[i];
        if (tile == kFreedCell || holds(base, tile)) continue;
        // A tile in two of THEIRS' slots is one tile, placed or not once.
        if (holds(MapSlots{theirs.cells, i}, tile)) continue;
        // Asked of the whole map, not only up to its first freed slot, where
        // place() stops looking: OURS may hold the tile further on.
        if (holds(MapSlots{map.cells, map.count}, tile)) continue;
        if (map.placeAnyCell(tile.x, tile.y)) continue;
        if (outcome.unplaced < kNamedUnplaced) outcome.firstUnplaced[outcome.unplaced] = tile;
        ++outcome.unplaced;
    }
}
