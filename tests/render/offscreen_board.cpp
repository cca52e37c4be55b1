/*
 * Gives the render tests a surface in memory and the means to judge what was drawn on it. The
 * fixture makes an OSMesa context over its own byte vector, has GlView prepare it, and after
 * drawing turns the RGBA bytes into a Picture. The expected Picture is built apart from GL by
 * filling squares, and the two are then compared pixel by pixel.
 */
#include "offscreen_board.h"

#include <algorithm>
#include <cstdio>
#include <string>

// Clips to half-open ranges, so a square wholly outside leaves the loops empty. Origin -17 with
// size 19 and no view offset gives 0 to 2, the pixels 0 and 1.
void Picture::fillSquare(int64_t x, int64_t y, int size, int value, int64_t viewX, int64_t viewY) {
    const int64_t left = std::max<int64_t>(x - viewX, 0);
    const int64_t bottom = std::max<int64_t>(y - viewY, 0);
    const int64_t right = std::min<int64_t>(x - viewX + size, kSurfaceSize);
    const int64_t top = std::min<int64_t>(y - viewY + size, kSurfaceSize);
    for (int64_t py = bottom; py < top; ++py) {
        for (int64_t px = left; px < right; ++px)
            set(static_cast<int>(px), static_cast<int>(py), value);
    }
}

namespace {

std::string describe(int value) {
    if (value >= 0) return std::to_string(value);
    // Undoes the encoding of capture(): -16711681 gives 16711680, printed as rgb(255,0,0).
    const int rgb = -1 - value;
    char text[32];
    std::snprintf(text, sizeof text, "rgb(%d,%d,%d)", rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
    return text;
}

}  // namespace

::testing::AssertionResult samePicture(const Picture& expected, const Picture& actual) {
    int wrong = 0;
    int minX = kSurfaceSize, minY = kSurfaceSize, maxX = -1, maxY = -1;
    std::string first;
    for (int y = 0; y < kSurfaceSize; ++y) {
        for (int x = 0; x < kSurfaceSize; ++x) {
            if (expected.at(x, y) == actual.at(x, y)) continue;
            // Only the first eight differences are spelled out; the count and the box cover them
            // all.
            if (++wrong <= 8) {
                first += "\n  (" + std::to_string(x) + ", " + std::to_string(y) + "): expected " +
                         describe(expected.at(x, y)) + ", drawn " + describe(actual.at(x, y));
            }
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
    }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << wrong << " pixels differ, within x " << minX << ".." << maxX << ", y " << minY << ".."
           << maxY << "; the first (x, y from the bottom-left):" << first;
}

Picture emptyBoardPicture(int64_t viewX, int64_t viewY) {
    Picture picture;
    // Squares of 19 pixels at a pitch of 21 leave gaps of 2; the last starts at 424 and ends at
    // 442.
    for (int column = 0; column < 21; ++column) {
        for (int row = 0; row < 21; ++row) {
            picture.fillSquare(21 * column + 4, 21 * row + 4, 19, kSquareGrey, viewX, viewY);
        }
    }
    return picture;
}

void OffscreenSurface::SetUp() {
    makeSurface();
    // A failed ASSERT leaves only makeSurface(), so without this check prepare() would run with no
    // current context.
    if (HasFatalFailure()) return;
    view.prepare(kSurfaceSize, kSurfaceSize);
}

void OffscreenSurface::makeSurface() {
    context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    ASSERT_NE(context, nullptr);
    // OSMesa draws straight into this memory, so the vector must not be resized while the context
    // is current.
    surface.assign(static_cast<size_t>(kSurfaceSize) * kSurfaceSize * 4, 0);
    ASSERT_TRUE(
        OSMesaMakeCurrent(context, surface.data(), GL_UNSIGNED_BYTE, kSurfaceSize, kSurfaceSize));
    // NOTE: OSMesa keeps rows bottom-up unless told otherwise, which is what
    // capture() relies on to index the surface like window coordinates.
    GLint yUp = 0;
    OSMesaGetIntegerv(OSMESA_Y_UP, &yUp);
    ASSERT_EQ(yUp, 1);
}

void OffscreenSurface::TearDown() {
    // GoogleTest calls this even after a fatal failure in SetUp(), when there may be no context.
    if (context != nullptr) {
        OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
        OSMesaDestroyContext(context);
    }
}

Picture OffscreenSurface::capture() {
    glFinish();
    Picture picture;
    for (int y = 0; y < kSurfaceSize; ++y) {
        for (int x = 0; x < kSurfaceSize; ++x) {
            const uint8_t* p = &surface[(static_cast<size_t>(y) * kSurfaceSize + x) * 4];
            const bool grey = p[0] == p[1] && p[1] == p[2];
            picture.set(x, y, grey ? p[0] : -1 - (p[0] << 16 | p[1] << 8 | p[2]));
        }
    }
    return picture;
}

// NOTE: Mesa 22 keeps a few hundred bytes of its own for the life of the
// process once a context has been made, freed by nothing; told to
// LeakSanitizer so that a leak of ours still fails the run.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }
