#pragma once

#include <cstdint>

#include "document/board.h"
#include "document/cell.h"
#include "pane/tile_list.h"

// The set of tiles on the board, kept as kSlotCount slots in the order they
// were handed out. Slots below `count` are tiles or freed (-1, -1); slots at
// `count` and above are never-used (0, 0). Erasing frees a slot but never
// lowers `count`, so a saved file keeps every slot in place.
class TileMap {
public:
    Cell cells[kSlotCount];
    int32_t count;
    TileList backgroundTile;
    TileList placedTile;

    void clear();
    bool place(int32_t x, int32_t y);
    bool erase(int32_t x, int32_t y);
    void assign(const Cell* source, int32_t n);
    // place() and erase() without the pointer's refusal of the reserved
    // cell: for edits taken from a file, which may hold that cell.
    bool placeAnyCell(int32_t x, int32_t y);
    void eraseAnyCell(int32_t x, int32_t y);

    // Drawing, in tile_map_draw.cpp; needs a current GL context set up by
    // GlView.
    void buildLists();
    void draw() const;
};

extern TileMap tileMap;
