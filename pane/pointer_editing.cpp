#include "pane/pointer_editing.h"

#include <cstdio>

#include "document/tile_map.h"
#include "pane/board_geometry.h"

Cell cursorCell;
bool leftHeld;
bool rightHeld;

namespace {

// Square c starts at client pixel 21c + 4, so the cell boundaries fall in
// the 2-pixel gaps between squares.
constexpr int32_t kFirstPixel = 3;

}  // namespace

Cell cellAtPanePixel(uint16_t px, uint16_t py) {
    // Signed division truncates toward zero, so pixels 0 to 2 fall into the
    // first column and row with the rest of it.
    int32_t x = (static_cast<int32_t>(px) - kFirstPixel) / kPitch + 1;
    if (x == kBoardSide + 1) x = kBoardSide;
    const int32_t fromTop = (static_cast<int32_t>(py) - kFirstPixel) / kPitch;
    int32_t y = kBoardSide - fromTop;
    if (y == 0) y = 1;
    return Cell{x, y};
}

void formatStatusText(Cell cell, char (&buffer)[kStatusTextSize]) {
    std::snprintf(buffer, sizeof buffer, " X: %d Y: %d", static_cast<int>(cell.x),
                  static_cast<int>(cell.y));
}

void pointerMoved(TileMap& map, uint16_t px, uint16_t py, char (&status)[kStatusTextSize]) {
    cursorCell = cellAtPanePixel(px, py);
    formatStatusText(cursorCell, status);
    if (leftHeld) map.place(cursorCell.x, cursorCell.y);
    if (rightHeld) map.erase(cursorCell.x, cursorCell.y);
}

void leftButtonDown(TileMap& map) {
    map.place(cursorCell.x, cursorCell.y);
    leftHeld = true;
}

void leftButtonUp() { leftHeld = false; }

void rightButtonDown(TileMap& map) {
    map.erase(cursorCell.x, cursorCell.y);
    rightHeld = true;
}

void rightButtonUp() { rightHeld = false; }
