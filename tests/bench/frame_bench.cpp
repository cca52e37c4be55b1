// The cost of one frame of the board on a 450 x 450 OSMesa surface, against
// the floor (the same clear and nothing else), against the same picture drawn
// in immediate mode without display lists, and against the same picture sent
// as one batch of quads, which leaves only the cost of the pixels. Every timed
// frame ends with glFinish, so the time includes the rasterising, not only
// the queuing.
//
// NOTE: llvmpipe rasterises on one thread per core by default, and waking and
// joining them makes up most of the floor; LP_NUM_THREADS=0 in the
// environment measures everything on the calling thread instead.

#include <GL/osmesa.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "document/tile_map.h"
#include "pane/board_geometry.h"
#include "pane/gl.h"
#include "pane/gl_view.h"
#include "ratio_table.h"

namespace {

constexpr int kSize = 450;

std::vector<uint8_t> surface(static_cast<size_t>(kSize) * kSize * 4);
GlView view;
TileMap map;

void useEmptyMap() { map.clear(); }

void useFullMap() {
    Cell cells[kSlotCount];
    for (int32_t i = 0; i < kSlotCount; ++i) cells[i] = {i / 20 + 1, i % 20 + 1};
    map.assign(cells, kSlotCount);
}

void immediateSquare(int32_t x, int32_t y, float grey) {
    glLoadIdentity();
    glTranslated(x, y, 0);
    glColor3f(grey, grey, grey);
    glBegin(GL_QUADS);
    glVertex3f(0.0f, 19.0f, 0.0f);
    glVertex3f(19.0f, 19.0f, 0.0f);
    glVertex3f(19.0f, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glEnd();
}

// TileMap::draw's picture, with each square's quad sent afresh instead of
// called from a list.
void drawImmediate() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int32_t column = 0; column < kBoardSide; ++column) {
        for (int32_t row = 0; row < kBoardSide; ++row) {
            immediateSquare(squareOrigin(column), squareOrigin(row), kBackgroundGrey);
        }
    }
    for (const Cell& cell : map.cells)
        immediateSquare(tileOrigin(cell.x), tileOrigin(cell.y), kTileGrey);
}

// The same picture as one glBegin/glEnd batch: 841 quads, one draw.
void drawBatched() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glBegin(GL_QUADS);
    const auto quad = [](int32_t x, int32_t y) {
        const float left = static_cast<float>(x), bottom = static_cast<float>(y);
        glVertex3f(left, bottom + 19.0f, 0.0f);
        glVertex3f(left + 19.0f, bottom + 19.0f, 0.0f);
        glVertex3f(left + 19.0f, bottom, 0.0f);
        glVertex3f(left, bottom, 0.0f);
    };
    glColor3f(kBackgroundGrey, kBackgroundGrey, kBackgroundGrey);
    for (int32_t column = 0; column < kBoardSide; ++column) {
        for (int32_t row = 0; row < kBoardSide; ++row)
            quad(squareOrigin(column), squareOrigin(row));
    }
    glColor3f(kTileGrey, kTileGrey, kTileGrey);
    for (const Cell& cell : map.cells) quad(tileOrigin(cell.x), tileOrigin(cell.y));
    glEnd();
}

void floorFrame(benchmark::State& state) {
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }
}

void listFrame(benchmark::State& state, void (*fill)()) {
    fill();
    for (auto _ : state) {
        map.draw();
        glFinish();
    }
}

void referenceFrame(benchmark::State& state, void (*fill)(), void (*drawPicture)()) {
    fill();
    for (auto _ : state) {
        drawPicture();
        glFinish();
    }
}

// The other frames are only a fair comparison if they draw the same picture
// as the lists.
bool samePictureAsLists(void (*fill)(), void (*drawPicture)()) {
    fill();
    map.draw();
    glFinish();
    const std::vector<uint8_t> lists = surface;
    drawPicture();
    glFinish();
    return lists == surface;
}

struct Row {
    const char* name;
    const char* label;
};

const Row kRows[] = {
    {"floor", "floor: glClear only"},
    {"lists/empty", "TileMap::draw, empty map"},
    {"lists/full", "TileMap::draw, 400 tiles"},
    {"immediate/empty", "immediate mode, empty map"},
    {"immediate/full", "immediate mode, 400 tiles"},
    {"batch/empty", "one batch, empty map"},
    {"batch/full", "one batch, 400 tiles"},
};

}  // namespace

int main(int argc, char** argv) {
    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    if (context == nullptr ||
        !OSMesaMakeCurrent(context, surface.data(), GL_UNSIGNED_BYTE, kSize, kSize)) {
        std::fprintf(stderr, "no OSMesa context\n");
        return 1;
    }
    view.prepare(kSize, kSize);
    map.clear();
    map.buildLists();
    for (void (*drawPicture)() : {drawImmediate, drawBatched}) {
        if (!samePictureAsLists(useEmptyMap, drawPicture) ||
            !samePictureAsLists(useFullMap, drawPicture)) {
            std::fprintf(stderr, "a reference frame does not draw the board's picture\n");
            return 1;
        }
    }

    benchmark::RegisterBenchmark("floor", floorFrame)->UseRealTime();
    benchmark::RegisterBenchmark("lists/empty", listFrame, useEmptyMap)->UseRealTime();
    benchmark::RegisterBenchmark("lists/full", listFrame, useFullMap)->UseRealTime();
    benchmark::RegisterBenchmark("immediate/empty", referenceFrame, useEmptyMap, drawImmediate)
        ->UseRealTime();
    benchmark::RegisterBenchmark("immediate/full", referenceFrame, useFullMap, drawImmediate)
        ->UseRealTime();
    benchmark::RegisterBenchmark("batch/empty", referenceFrame, useEmptyMap, drawBatched)
        ->UseRealTime();
    benchmark::RegisterBenchmark("batch/full", referenceFrame, useFullMap, drawBatched)
        ->UseRealTime();

    RunTimes times;
    runInterleaved(argc, argv, 5, times);

    const double floor = times.seconds("floor");
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf(
        "\nOne frame on a %d x %d OSMesa surface (%s, LP_NUM_THREADS %s), "
        "median of %d repetitions\n",
        kSize, kSize, reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
        threads != nullptr ? threads : "unset", times.repetitions("floor"));
    std::printf("%-28s %14s %15s\n", "frame", "time/frame", "ratio to floor");
    for (const Row& row : kRows) {
        const double t = times.seconds(row.name);
        if (t <= 0.0) continue;
        std::printf("%-28s %11.1f us %15.2f\n", row.label, t * 1e6, floor > 0.0 ? t / floor : 0.0);
    }

    benchmark::Shutdown();
    OSMesaMakeCurrent(nullptr, nullptr, GL_UNSIGNED_BYTE, 0, 0);
    OSMesaDestroyContext(context);
    return 0;
}
