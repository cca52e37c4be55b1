#include "pane/tile_list.h"

#include "pane/board_geometry.h"
#include "pane/gl.h"

void TileList::build(float grey) {
    name = glGenLists(1);
    glNewList(name, GL_COMPILE);
    // The colour goes into the list, so calling it also sets the colour.
    glColor3f(grey, grey, grey);
    // Clockwise as seen from the viewer; nothing culls faces.
    constexpr float side = kSquareSize;
    glBegin(GL_QUADS);
    glVertex3f(0.0f, side, 0.0f);
    glVertex3f(side, side, 0.0f);
    glVertex3f(side, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glEnd();
    glEndList();
}

void TileList::call() const { glCallList(name); }
