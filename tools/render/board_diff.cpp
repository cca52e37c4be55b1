#include "tools/render/board_diff.h"

#include <cstdio>

#include "pane/board_geometry.h"

namespace {

// One drawn tile of a map and the first slot that draws it.
struct Shown {
    DrawnTile at;
    int32_t firstSlot;  // -1 when only never-used slots draw it
};

struct ShownTiles {
    Shown tiles[kSlotCount];
    int32_t count = 0;
};

bool reachesThePane(int32_t origin) { return origin > -kSquareSize && origin < kPictureSide; }

bool sameTile(DrawnTile a, DrawnTile b) { return a.x == b.x && a.y == b.y; }

// The distinct tiles a map shows, in slot order: the kSlotCount slots as the
// editor draws them, the never-used ones after the first `n` included.
void collect(const Cell* cells, int32_t n, ShownTiles& shown) {
    shown.count = 0;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        const Cell cell = slot < n ? cells[slot] : kUnusedCell;
        const DrawnTile at{tileOrigin(cell.x), tileOrigin(cell.y)};
        if (!reachesThePane(at.x) || !reachesThePane(at.y)) continue;
        int32_t i = 0;
        while (i < shown.count && !sameTile(shown.tiles[i].at, at)) ++i;
        const int32_t handedOut = slot < n ? slot : -1;
        if (i == shown.count) {
            shown.tiles[shown.count++] = Shown{at, handedOut};
        } else if (shown.tiles[i].firstSlot < 0 && handedOut >= 0) {
            shown.tiles[i].firstSlot = handedOut;
        }
    }
}

const Shown* find(const ShownTiles& shown, DrawnTile at) {
    for (int32_t i = 0; i < shown.count; ++i)
        if (sameTile(shown.tiles[i].at, at)) return &shown.tiles[i];
    return nullptr;
}

// The pixel (x, y) in viewport coordinates, y from the bottom, if it is on
// the picture.
void plot(BoardPicture& picture, int32_t x, int32_t y, uint8_t grey) {
    if (x < 0 || y < 0 || x >= kPictureSide || y >= kPictureSide) return;
    uint8_t* p = picture.rgb + (static_cast<size_t>(kPictureSide - 1 - y) * kPictureSide + x) * 3;
    p[0] = p[1] = p[2] = grey;
}

void fill(BoardPicture& picture, int32_t left, int32_t bottom, int32_t width, int32_t height,
          uint8_t grey) {
    for (int32_t y = bottom; y < bottom + height; ++y)
        for (int32_t x = left; x < left + width; ++x) plot(picture, x, y, grey);
}

// A frame on the square's edge, and a bar 13 x 3 across its middle; with
// `plus`, the upright bar too.
void mark(BoardPicture& picture, DrawnTile at, bool plus, uint8_t grey) {
    const int32_t last = kSquareSize - 1;
    fill(picture, at.x, at.y, kSquareSize, 1, grey);
    fill(picture, at.x, at.y + last, kSquareSize, 1, grey);
    fill(picture, at.x, at.y, 1, kSquareSize, grey);
    fill(picture, at.x + last, at.y, 1, kSquareSize, grey);
    fill(picture, at.x + 3, at.y + 8, 13, 3, grey);
    if (plus) fill(picture, at.x + 8, at.y + 3, 3, 13, grey);
}

ShownTiles oldShown;
ShownTiles newShown;

}  // namespace

void compareBoards(const Cell* oldCells, int32_t oldN, const Cell* newCells, int32_t newN,
                   BoardDiff& diff) {
    collect(oldCells, oldN, oldShown);
    collect(newCells, newN, newShown);
    diff.added = diff.removed = diff.moved = 0;
    for (int32_t i = 0; i < newShown.count; ++i) {
        const Shown& now = newShown.tiles[i];
        const Shown* before = find(oldShown, now.at);
        if (before == nullptr) {
            diff.addedAt[diff.added++] = now.at;
        } else if (before->firstSlot >= 0 && now.firstSlot >= 0 &&
                   before->firstSlot != now.firstSlot) {
            ++diff.moved;
        }
    }
    for (int32_t i = 0; i < oldShown.count; ++i) {
        if (find(newShown, oldShown.tiles[i].at) == nullptr)
            diff.removedAt[diff.removed++] = oldShown.tiles[i].at;
    }
}

void markChanges(const BoardDiff& diff, BoardPicture& picture) {
    for (int32_t i = 0; i < diff.removed; ++i) mark(picture, diff.removedAt[i], false, 0);
    for (int32_t i = 0; i < diff.added; ++i) mark(picture, diff.addedAt[i], true, 255);
}

void describeChanges(const BoardDiff& diff, char* text, int size) {
    const int n = std::snprintf(text, static_cast<size_t>(size), "+%d -%d",
                                static_cast<int>(diff.added), static_cast<int>(diff.removed));
    if (diff.moved == 0 || n < 0 || n >= size) return;
    std::snprintf(text + n, static_cast<size_t>(size - n), " (%d unchanged slot%s moved)",
                  static_cast<int>(diff.moved), diff.moved == 1 ? "" : "s");
}
