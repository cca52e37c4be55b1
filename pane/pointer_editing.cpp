#include "pane/pointer_editing.h"

#include <cstdio>

#include "document/tile_map.h"
#include "pane/board_geometry.h"

Cell cursorCell;
bool leftHeld;
bool rightHeld;

namespace {

// Both axes are cut into runs of 21 client pixels from pixel 3 on, so no run
// splits a square. Across, square c covers pixels 21c + 4 to 21c + 22 and a
// run ends inside the gap after it. Down, the client area's pixel 0 is the
// viewport's row 445 (its rows 446 to 449 lie above the client area), so the
// top square covers pixels 3 to 21 and each run is a square and the gap below.
constexpr int32_t kFirstPixel = 3;

}  // namespace

Cell cellAtPanePixel(uint16_t px, uint16_t py) {
    // Signed division truncates toward zero, so pixels 0 to 2 join the first
    // run: column 1 across, and down the top row, 21 (rows count from the
    // bottom). The last two pixels, 444 and 445, start a 22nd run, which is
    // clamped back into column 21 and row 1.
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
