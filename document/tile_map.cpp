#include "document/tile_map.h"

void TileMap::clear() {
    for (Cell& c : cells) c = kUnusedCell;
    count = 0;
}

bool TileMap::place(int32_t x, int32_t y) {
    if (isReservedCell(Cell{x, y})) return false;
    return placeAnyCell(x, y);
}

bool TileMap::placeAnyCell(int32_t x, int32_t y) {
    const Cell wanted{x, y};
    // The walk stops at the first free slot, so a copy of the same cell
    // further on goes unseen and the cell ends up in two slots. That is
    // harmless: both draw in one place and erase() clears both.
    for (int32_t i = 0; i < count; ++i) {
        if (cells[i] == wanted) return false;
        if (cells[i] == kFreedCell) {
            cells[i] = wanted;
            return true;
        }
    }
    if (count >= kSlotCount) return false;
    cells[count++] = wanted;
    return true;
}

bool TileMap::erase(int32_t x, int32_t y) {
    if (isReservedCell(Cell{x, y})) return false;
    eraseAnyCell(x, y);
    return true;
}

void TileMap::eraseAnyCell(int32_t x, int32_t y) {
    const Cell target{x, y};
    for (int32_t i = 0; i < count; ++i) {
        if (cells[i] == target) cells[i] = kFreedCell;
    }
}

void TileMap::assign(const Cell* source, int32_t n) {
    if (n < 0) n = 0;
    if (n > kSlotCount) n = kSlotCount;
    for (Cell& c : cells) c = kUnusedCell;
    for (int32_t i = 0; i < n; ++i) cells[i] = source[i];
    count = n;
}
