#include "pane/gl_view.h"

#include "pane/board_geometry.h"
#include "pane/gl.h"

void GlView::prepare(int32_t newWidth, int32_t newHeight) {
    width = newWidth;
    height = newHeight;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A zero height would make a degenerate viewport; the stored height stays
    // as given, so setupState's projection is then rejected by GL and stays
    // the identity.
    glViewport(0, 0, width, height == 0 ? 1 : height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    setupState();
}

void GlView::setupState() {
    glClearColor(kGroundGrey, kGroundGrey, kGroundGrey, kGroundGrey);
    glShadeModel(GL_SMOOTH);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
}

GlView::GlView() : context(nullptr) {}

GlView::~GlView() { release(); }
