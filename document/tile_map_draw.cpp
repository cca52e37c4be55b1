#include "document/tile_map.h"
#include "pane/board_geometry.h"
#include "pane/gl.h"

void TileMap::buildLists() {
    backgroundTile.build(kBackgroundGrey);
    placedTile.build(kTileGrey);
}

void TileMap::draw() const {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int32_t column = 0; column < kBoardSide; ++column) {
        for (int32_t row = 0; row < kBoardSide; ++row) {
            glLoadIdentity();
            glTranslated(squareOrigin(column), squareOrigin(row), 0);
            backgroundTile.call();
        }
    }
    // Every slot, whatever its state: freed and never-used slots land off the
    // board, so no test is needed, and the frame costs the same for any map.
    for (const Cell& cell : cells) {
        glLoadIdentity();
        glTranslated(tileOrigin(cell.x), tileOrigin(cell.y), 0);
        placedTile.call();
    }
}
