#pragma once

#include <cstdint>

#include "document/cell.h"

class TileMap;

// Editing with the pointer over the pane: the left button paints, the right
// erases, and a held button repeats at every reported move. The pane does not
// capture the mouse, so a button released outside it stays "held" until it
// next comes up over the pane.

extern Cell cursorCell;  // the cell of the last move; presses act on it
extern bool leftHeld;
extern bool rightHeld;

constexpr int kStatusTextSize = 32;

// Pane client pixel (origin top-left) to board cell (origin bottom-left).
Cell cellAtPanePixel(uint16_t px, uint16_t py);

// " X: %d Y: %d", the status bar's part 0 after every move.
void formatStatusText(Cell cell, char (&buffer)[kStatusTextSize]);

// Updates `cursorCell`, paints or erases it if a button is held, and leaves
// the new status text in `status`.
void pointerMoved(TileMap& map, uint16_t px, uint16_t py, char (&status)[kStatusTextSize]);
void leftButtonDown(TileMap& map);
void leftButtonUp();
void rightButtonDown(TileMap& map);
void rightButtonUp();
