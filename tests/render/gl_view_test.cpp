// The state GlView::prepare leaves: one unit one pixel from the bottom-left,
// the clear colour as ground, and later draws at z = 0 covering earlier ones.

#include <GL/osmesa.h>
#include <gtest/gtest.h>

#include <ostream>

#include "offscreen_board.h"

namespace {

void drawSquare(float x0, float y0, float x1, float y1, float grey) {
    glColor3f(grey, grey, grey);
    glBegin(GL_QUADS);
    glVertex3f(x0, y1, 0.0f);
    glVertex3f(x1, y1, 0.0f);
    glVertex3f(x1, y0, 0.0f);
    glVertex3f(x0, y0, 0.0f);
    glEnd();
}

// A square from corner (x, y) to corner (x + size, y + size) in vertex
// coordinates must cover the pixels x to x + size - 1 in both directions,
// counted from the bottom-left, as far as they lie on the surface.
struct SquareCase {
    const char* name;
    int x, y, size;
};

void PrintTo(const SquareCase& c, std::ostream* os) { *os << c.name; }

const SquareCase kSquares[] = {
    {"corners_4_and_23_cover_pixels_4_to_22", 4, 4, 19},
    {"unit_square_at_the_origin_is_the_bottom_left_pixel", 0, 0, 1},
    {"square_from_446_lands_in_the_columns_outside_the_client_area", 446, 100, 4},
    {"square_past_the_top_right_is_cut_at_449", 440, 440, 30},
    {"square_from_negative_corners_is_cut_at_0", -5, -5, 8},
};

class VertexToPixel : public OffscreenSurface, public ::testing::WithParamInterface<SquareCase> {};

TEST_P(VertexToPixel, SquareCoversExactlyItsPixelsOnTheGround) {
    const SquareCase& c = GetParam();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawSquare(static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.x + c.size),
               static_cast<float>(c.y + c.size), 1.0f);

    Picture expected;
    expected.fillSquare(c.x, c.y, c.size, 255);
    EXPECT_TRUE(samePicture(expected, capture()));
}

INSTANTIATE_TEST_SUITE_P(AfterPrepare, VertexToPixel, ::testing::ValuesIn(kSquares),
                         [](const ::testing::TestParamInfo<SquareCase>& info) {
                             return info.param.name;
                         });

using PreparedView = OffscreenSurface;

TEST_F(PreparedView, LaterSquareAtTheSameDepthCoversAnEarlierOne) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawSquare(10, 10, 30, 30, 1.0f);
    drawSquare(20, 20, 40, 40, 0.0f);
    drawSquare(35, 35, 45, 45, 1.0f);

    Picture expected;
    expected.fillSquare(10, 10, 20, 255);
    expected.fillSquare(20, 20, 20, 0);
    expected.fillSquare(35, 35, 10, 255);
    EXPECT_TRUE(samePicture(expected, capture()));
}

// The viewport and projection prepare() leaves for a given size, on a
// context nothing else has touched.
struct SizeCase {
    const char* name;
    int width, height;
    GLint viewport[4];
    bool orthographic;  // false: the projection must stay the identity
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

const SizeCase kSizes[] = {
    {"pane_size", 450, 450, {0, 0, 450, 450}, true},
    {"smaller_than_the_surface", 300, 200, {0, 0, 300, 200}, true},
    {"zero_height_gets_a_viewport_1_pixel_high_and_no_projection", 450, 0, {0, 0, 450, 1}, false},
};

class PrepareSize : public OffscreenSurface, public ::testing::WithParamInterface<SizeCase> {
protected:
    void SetUp() override { makeSurface(); }
};

TEST_P(PrepareSize, KeepsTheSizeAndSetsViewportAndProjection) {
    const SizeCase& c = GetParam();
    view.prepare(c.width, c.height);

    EXPECT_EQ(view.width, c.width);
    EXPECT_EQ(view.height, c.height);

    GLint viewport[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(viewport[i], c.viewport[i]) << "viewport[" << i << "]";

    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float expected[16];
    for (int i = 0; i < 16; ++i) expected[i] = identity[i];
    if (c.orthographic) {
        // glOrtho(0, width, 0, height, -1, 1), column by column.
        expected[0] = 2.0f / static_cast<float>(c.width);
        expected[5] = 2.0f / static_cast<float>(c.height);
        expected[10] = -1.0f;
        expected[12] = -1.0f;
        expected[13] = -1.0f;
    }
    float projection[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(projection[i], expected[i]) << "projection[" << i << "]";

    float modelView[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(modelView[i], identity[i]) << "model-view[" << i << "]";

    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

INSTANTIATE_TEST_SUITE_P(OnAFreshContext, PrepareSize, ::testing::ValuesIn(kSizes),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             return info.param.name;
                         });

}  // namespace
