#pragma once

// The board's rules that the map, the file, the pointer, the renderer and the
// checker share: its size in cells, the map's slot count and the one cell the
// pointer leaves alone. Its size in pixels is pane/board_geometry.h.

#include <cstdint>

#include "document/cell.h"

// Cells a side: columns 1 to kBoardSide from the left, rows 1 to kBoardSide
// from the bottom.
constexpr int32_t kBoardSide = 21;

// The map's slots, and so the most pairs a file may count. The macro is for
// texts that say the number (TILVANE_NUMBER_TEXT in tools/cli/cli.h).
#define TILVANE_SLOT_COUNT 400
constexpr int32_t kSlotCount = TILVANE_SLOT_COUNT;

// The bottom-left cell: the pointer never places or erases a tile there. A
// file may still hold one, which then stays until the map is replaced.
constexpr Cell kReservedCell{1, 1};

constexpr bool isReservedCell(Cell c) { return c == kReservedCell; }

constexpr bool isOnBoard(Cell c) {
    return c.x >= 1 && c.x <= kBoardSide && c.y >= 1 && c.y <= kBoardSide;
}
