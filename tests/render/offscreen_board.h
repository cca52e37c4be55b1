#pragma once

// A 450 x 450 OSMesa surface set up the way the program sets up its pane, and
// a model picture to compare what was drawn with, pixel by pixel.

#include <GL/osmesa.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pane/gl.h"
#include "pane/gl_view.h"

// The 8-bit values Mesa writes for the three greys of the board.
constexpr int kGroundGrey = 102;  // 0.4, the clear colour
constexpr int kSquareGrey = 153;  // 0.6, an empty board square
constexpr int kPlacedGrey = 89;   // 0.35, a tile

constexpr int kSurfaceSize = 450;

// A grey picture of the surface, indexed from the bottom-left pixel like GL's
// window coordinates. A pixel whose red, green and blue differ is stored as
// -1 - (r << 16 | g << 8 | b), so it never equals a grey.
class Picture {
public:
    Picture() : pixels(kSurfaceSize * kSurfaceSize, kGroundGrey) {}

    int at(int x, int y) const { return pixels[y * kSurfaceSize + x]; }
    void set(int x, int y, int value) { pixels[y * kSurfaceSize + x] = value; }

    // Fills the size x size square whose bottom-left corner is at (x, y) in
    // the coordinates of the drawing, seen through a window whose
    // bottom-left pixel is `view`; what falls outside the surface is dropped.
    void fillSquare(int64_t x, int64_t y, int size, int value, int64_t viewX = 0,
                    int64_t viewY = 0);

    std::vector<int> pixels;
};

// Where a model picture and the drawn one disagree: how many pixels, their
// bounding box and the first few, so a failure shows where to look.
::testing::AssertionResult samePicture(const Picture& expected, const Picture& actual);

// The board as the renderer must draw it before any tile: ground and the 441
// light squares, seen through a window whose bottom-left pixel is `view`.
Picture emptyBoardPicture(int64_t viewX = 0, int64_t viewY = 0);

// An OSMesa context current on a 450 x 450 RGBA surface with a 24-bit depth
// buffer, prepared by a GlView with the pane's size as start-up does.
class OffscreenSurface : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The context and surface alone, before any GlView has touched them.
    void makeSurface();

    // What the surface holds once GL has finished.
    Picture capture();

    OSMesaContext context = nullptr;
    std::vector<uint8_t> surface;
    GlView view;
};
