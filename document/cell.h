#pragma once

#include <cstdint>

// One slot of the map, and one pair line of a map file. On the board x is the
// column (1 at the left) and y the row (1 at the bottom).
struct Cell {
    int32_t x;
    int32_t y;
};

constexpr bool operator==(Cell a, Cell b) { return a.x == b.x && a.y == b.y; }
constexpr bool operator!=(Cell a, Cell b) { return !(a == b); }

// A slot that held a tile and was erased; place() hands it out again.
constexpr Cell kFreedCell{-1, -1};
// What every slot holds before it is handed out.
constexpr Cell kUnusedCell{0, 0};
