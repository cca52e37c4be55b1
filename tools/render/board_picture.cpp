#include "tools/render/board_picture.h"

#include "document/tile_map.h"
#include "pane/board_geometry.h"
#include "pane/gl.h"
#include "pane/gl_view.h"

namespace {

// The tool's own pair of the editor's objects: the same classes, the same
// zero fill.
GlView view;
TileMap board;

}  // namespace

void prepareBoard() {
    view.prepare(kViewportSize, kViewportSize);
    board.clear();
    board.buildLists();
}

void drawBoard(const Cell* cells, int32_t n, BoardPicture& picture) {
    board.assign(cells, n);
    board.draw();
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL's rows run from the bottom, whose pixel is the client area's
    // bottom-left one; an image's from the top.
    glReadPixels(0, 0, kPictureSide, kPictureSide, GL_RGB, GL_UNSIGNED_BYTE, picture.rgb);
    constexpr size_t row = kPictureSide * 3;
    for (size_t top = 0, bottom = kPictureSide - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = picture.rgb + top * row;
        uint8_t* b = picture.rgb + bottom * row;
        for (size_t i = 0; i < row; ++i) {
            const uint8_t t = a[i];
            a[i] = b[i];
            b[i] = t;
        }
    }
}
