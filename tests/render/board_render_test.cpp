// What TileMap::draw puts on the pane for a given set of slots: the 441
// squares of the board with their gaps and margins, and a tile of its own
// grey wherever a slot's cell puts one, whatever the slot holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "document/tile_map.h"
#include "offscreen_board.h"

namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Bottom-left corner of a 19 x 19 tile in the pane's pixels.
struct Origin {
    int64_t x, y;
};

// Every slot still holding (0, 0) draws its tile from (-17, -17), whose last
// two columns and rows fall on the pane.
constexpr Origin kUnusedPatch{-17, -17};

// The square of column c, row r (0 to 20) of the empty board.
constexpr Origin square(int c, int r) { return {21 * c + 4, 21 * r + 4}; }

class BoardOnSurface : public OffscreenSurface {
protected:
    void SetUp() override {
        OffscreenSurface::SetUp();
        if (HasFatalFailure()) return;
        map.clear();
        map.buildLists();
    }

    Picture drawn() {
        map.draw();
        return capture();
    }

    void assign(const std::vector<Cell>& slots) {
        map.assign(slots.data(), static_cast<int32_t>(slots.size()));
    }

    TileMap map{};
};

Picture boardWithTiles(const std::vector<Origin>& tiles, int64_t viewX = 0, int64_t viewY = 0) {
    Picture picture = emptyBoardPicture(viewX, viewY);
    for (const Origin& o : tiles) picture.fillSquare(o.x, o.y, 19, kPlacedGrey, viewX, viewY);
    return picture;
}

TEST_F(BoardOnSurface, EmptyMapShowsTheBoardOnTheGround) {
    const Picture picture = drawn();
    EXPECT_TRUE(samePicture(boardWithTiles({kUnusedPatch}), picture));

    // The same picture told pixel by pixel at the places that matter.
    struct Probe {
        int x, y, grey;
        const char* what;
    };
    const Probe probes[] = {
        {0, 0, kPlacedGrey, "patch of the unused slots, bottom-left pixel"},
        {1, 1, kPlacedGrey, "patch of the unused slots, top-right pixel"},
        {2, 1, kGroundGrey, "right of the patch"},
        {1, 2, kGroundGrey, "above the patch"},
        {3, 3, kGroundGrey, "left and bottom margin"},
        {4, 4, kSquareGrey, "first pixel of the bottom-left square"},
        {22, 22, kSquareGrey, "last pixel of the bottom-left square"},
        {23, 10, kGroundGrey, "gap, first column"},
        {24, 10, kGroundGrey, "gap, second column"},
        {25, 10, kSquareGrey, "second square"},
        {10, 23, kGroundGrey, "gap, first row"},
        {10, 24, kGroundGrey, "gap, second row"},
        {442, 442, kSquareGrey, "last pixel of the top-right square"},
        {443, 443, kGroundGrey, "right and top margin"},
        {445, 200, kGroundGrey, "last column of the client area"},
        {200, 445, kGroundGrey, "last row of the client area"},
        {449, 449, kGroundGrey, "outside the client area"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(picture.at(p.x, p.y), p.grey) << p.what << " (" << p.x << ", " << p.y << ")";
}

TEST_F(BoardOnSurface, EveryFrameIsDrawnFromScratch) {
    std::vector<Cell> slots;
    for (int32_t x = 1; x <= 20; ++x) {
        for (int32_t y = 1; y <= 20; ++y) slots.push_back({x, y});
    }
    assign(slots);
    const Picture full = drawn();
    EXPECT_TRUE(samePicture(full, drawn())) << "the same map drawn twice";

    map.clear();
    EXPECT_TRUE(samePicture(boardWithTiles({kUnusedPatch}), drawn()))
        << "the map cleared after a full frame";
}

// A set of slots and the tiles that must show: their origins in the pane's
// pixels, seen through a window whose bottom-left pixel is `view` (the pane
// itself unless the case looks past its edges).
struct SlotsCase {
    const char* name;
    std::vector<Cell> slots;
    std::vector<Origin> tiles;
    Origin view;
};

void PrintTo(const SlotsCase& c, std::ostream* os) { *os << c.name; }

// The first n cells of the board, column by column from the bottom-left.
std::vector<Cell> firstCells(int n) {
    std::vector<Cell> cells;
    for (int32_t x = 1; x <= 21; ++x) {
        for (int32_t y = 1; y <= 21; ++y) {
            if (static_cast<int>(cells.size()) < n) cells.push_back({x, y});
        }
    }
    return cells;
}

std::vector<Origin> squaresUnder(const std::vector<Cell>& cells) {
    std::vector<Origin> origins;
    for (const Cell& c : cells) origins.push_back(square(c.x - 1, c.y - 1));
    return origins;
}

std::vector<Origin> withUnusedPatch(std::vector<Origin> origins) {
    origins.push_back(kUnusedPatch);
    return origins;
}

std::vector<SlotsCase> slotCases() {
    std::vector<SlotsCase> cases = {
        {"tile_at_1_1_covers_the_bottom_left_square",
         {{1, 1}},
         {square(0, 0), kUnusedPatch},
         {0, 0}},
        {"tile_at_21_21_covers_the_top_right_square",
         {{21, 21}},
         {square(20, 20), kUnusedPatch},
         {0, 0}},
        {"tile_at_21_1_covers_the_square_at_424_4", {{21, 1}}, {{424, 4}, kUnusedPatch}, {0, 0}},
        {"freed_slot_between_two_tiles_shows_nothing",
         {{3, 4}, {-1, -1}, {5, 6}},
         {square(2, 3), square(4, 5), kUnusedPatch},
         {0, 0}},
        {"same_cell_in_two_slots_looks_like_one",
         {{5, 6}, {5, 6}},
         {square(4, 5), kUnusedPatch},
         {0, 0}},
        {"cells_next_to_the_board_show_their_edge_on_the_pane",
         {{0, 5}, {22, 22}},
         {{-17, 88}, {445, 445}, kUnusedPatch},
         {0, 0}},
        {"extreme_cells_spoil_nothing_before_or_after_them",
         {{2, 2},
          {kMax, kMax},
          {kMin, kMin},
          {kMax, kMin},
          {kMin, kMax},
          {kMax, 1},
          {1, kMin},
          {30, 2},
          {3, 4}},
         {square(1, 1), square(2, 3), kUnusedPatch},
         {0, 0}},
        // 21 * -1431655755 - 17 is 200 modulo 2^32: the offset is taken as a
        // signed 32-bit integer, so the tile lands on the board, half across
        // two squares.
        {"offset_wraps_as_a_32_bit_integer", {{-1431655755, 3}}, {{200, 46}, kUnusedPatch}, {0, 0}},
        {"full_map_covers_400_squares_and_hides_the_patch",
         firstCells(400),
         squaresUnder(firstCells(400)),
         {0, 0}},
        {"one_slot_short_of_full_shows_the_patch",
         firstCells(399),
         withUnusedPatch(squaresUnder(firstCells(399))),
         {0, 0}},
        // Past the pane's edges, seen by moving the projection: the board
        // ends at 442, so only tiles and the unused patch show there.
        {"tile_at_30_2_is_drawn_beyond_the_right_edge_at_613_25", {{30, 2}}, {{613, 25}}, {450, 0}},
        {"tile_at_2_30_is_drawn_beyond_the_top_edge_at_25_613", {{2, 30}}, {{25, 613}}, {0, 450}},
        {"tile_at_minus_5_3_is_drawn_beyond_the_left_edge",
         {{-5, 3}},
         {{-122, 46}, kUnusedPatch},
         {-450, 0}},
    };
    return cases;
}

class BoardSlots : public BoardOnSurface, public ::testing::WithParamInterface<SlotsCase> {};

TEST_P(BoardSlots, ShowsTheTilesTheSlotsPutThere) {
    const SlotsCase& c = GetParam();
    assign(c.slots);
    if (c.view.x != 0 || c.view.y != 0) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(static_cast<double>(c.view.x), static_cast<double>(c.view.x + kSurfaceSize),
                static_cast<double>(c.view.y), static_cast<double>(c.view.y + kSurfaceSize), -1, 1);
        glMatrixMode(GL_MODELVIEW);
    }
    EXPECT_TRUE(samePicture(boardWithTiles(c.tiles, c.view.x, c.view.y), drawn()));
}

INSTANTIATE_TEST_SUITE_P(Drawn, BoardSlots, ::testing::ValuesIn(slotCases()),
                         [](const ::testing::TestParamInfo<SlotsCase>& info) {
                             return info.param.name;
                         });

}  // namespace
