#pragma once

// The board as the editor's pane shows it, drawn off the screen by the
// editor's own code (GlView's state, TileMap's lists and draw) and read back
// as the pane's client area.

#include <cstddef>
#include <cstdint>

#include "document/cell.h"
#include "pane/board_geometry.h"

// The pane's client area, which is what the editor shows of the viewport.
constexpr int kPictureSide = kPaneClient;
constexpr size_t kPictureBytes = static_cast<size_t>(kPictureSide) * kPictureSide * 3;

// Red, green, blue a pixel, the top row first, as an image file holds them.
struct BoardPicture {
    uint8_t rgb[kPictureBytes];
};

// The platform's half (board_picture_egl.cpp, board_picture_win32.cpp): a
// 450 x 450 surface with a depth buffer and a current GL context, and its
// end. On failure `why` (of `size` bytes) says what was missing.
bool openBoardSurface(char* why, size_t size);
void closeBoardSurface();

// Portable: once the surface is open, sets the view up as the editor's
// start-up does and compiles the two tile lists.
void prepareBoard();
// Draws the map whose first `n` slots are `cells` (the rest never used) as
// the editor draws it after loading that map, and reads the pane's pixels.
void drawBoard(const Cell* cells, int32_t n, BoardPicture& picture);
