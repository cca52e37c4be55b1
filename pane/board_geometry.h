#pragma once

#include <cstdint>

#include "document/board.h"

// The board in viewport pixels (origin bottom-left, one unit a pixel):
// kBoardSide x kBoardSide squares of 19 pixels at a pitch of 21, 4 pixels in
// from the left and bottom edges of a 450 x 450 viewport.
constexpr int32_t kSquareSize = 19;
constexpr int32_t kPitch = 21;
constexpr int32_t kBoardMargin = 4;
constexpr int32_t kViewportSize = 450;
// The pane's sunken edge is 2 pixels on each side, so of the viewport the
// pane shows its client area: 446 x 446 from the bottom-left pixel up, the
// viewport's last rows and columns hidden under the edge.
constexpr int32_t kPaneEdge = 2;
constexpr int32_t kPaneClient = kViewportSize - 2 * kPaneEdge;

// The three greys: the ground (the clear colour, in the gaps and around the
// board), an empty square and a tile.
constexpr float kGroundGrey = 0.4f;
constexpr float kBackgroundGrey = 0.6f;
constexpr float kTileGrey = 0.35f;

// Origin of background square `index`, 0 to kBoardSide - 1.
constexpr int32_t squareOrigin(int32_t index) { return kPitch * index + kBoardMargin; }

// Origin of the tile of board cell `coordinate` (1 to kBoardSide on the
// board), so a tile covers the square of index coordinate - 1. Any 32-bit
// value from a file is accepted: the product wraps as 32-bit arithmetic
// would, without the undefined behaviour of signed overflow.
constexpr int32_t tileOrigin(int32_t coordinate) {
    return static_cast<int32_t>(static_cast<uint32_t>(coordinate) * static_cast<uint32_t>(kPitch) -
                                static_cast<uint32_t>(kPitch - kBoardMargin));
}
