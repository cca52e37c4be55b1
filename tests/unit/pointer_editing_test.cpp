#include "pane/pointer_editing.h"

#include <cstdint>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "document/tile_map.h"

namespace {

struct PixelCase {
    uint16_t px;
    uint16_t py;
    Cell cell;
};

void PrintTo(const PixelCase& c, std::ostream* os) {
    *os << "pixel (" << c.px << ", " << c.py << ") -> (" << c.cell.x << ", " << c.cell.y << ")";
}

class PixelToCell : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PixelToCell, MapsPanePixelsToBoardCells) {
    const PixelCase& c = GetParam();
    const Cell got = cellAtPanePixel(c.px, c.py);
    EXPECT_EQ(got.x, c.cell.x);
    EXPECT_EQ(got.y, c.cell.y);
}

INSTANTIATE_TEST_SUITE_P(
    Pane, PixelToCell,
    ::testing::Values(
        // Top-left corner: the first column and the top row.
        PixelCase{0, 0, {1, 21}},
        // The first three pixels divide toward zero, not down.
        PixelCase{2, 2, {1, 21}}, PixelCase{3, 3, {1, 21}}, PixelCase{23, 23, {1, 21}},
        PixelCase{24, 24, {2, 20}}, PixelCase{44, 44, {2, 20}}, PixelCase{45, 45, {3, 19}},
        PixelCase{423, 423, {21, 1}}, PixelCase{443, 443, {21, 1}}, PixelCase{422, 422, {20, 2}},
        // The last two pixels of the pane fall past the board and are clamped.
        PixelCase{444, 444, {21, 1}}, PixelCase{445, 445, {21, 1}},
        // Columns and rows are independent.
        PixelCase{0, 445, {1, 1}}, PixelCase{445, 0, {21, 21}}, PixelCase{100, 300, {5, 7}},
        // Only column 22 and row 0 are clamped; positions further out are not.
        PixelCase{464, 464, {21, 1}}, PixelCase{465, 465, {23, -1}}, PixelCase{486, 486, {24, -2}},
        PixelCase{65535, 65535, {3121, -3099}}),
    [](const ::testing::TestParamInfo<PixelCase>& info) {
        return "px" + std::to_string(info.param.px) + "_py" + std::to_string(info.param.py);
    });

TEST(StatusText, NamesColumnThenRowWithALeadingBlank) {
    struct Case {
        Cell cell;
        const char* text;
    };
    const Case cases[] = {
        {{1, 21}, " X: 1 Y: 21"},
        {{21, 1}, " X: 21 Y: 1"},
        {{0, 0}, " X: 0 Y: 0"},
        {{3121, -3099}, " X: 3121 Y: -3099"},
        {{INT32_MIN, INT32_MAX}, " X: -2147483648 Y: 2147483647"},
    };
    for (const Case& c : cases) {
        char text[kStatusTextSize];
        formatStatusText(c.cell, text);
        EXPECT_STREQ(text, c.text);
    }
}

// The pixel at the middle of a board cell's square.
uint16_t columnPixel(int32_t column) { return static_cast<uint16_t>(21 * (column - 1) + 13); }
uint16_t rowPixel(int32_t row) { return static_cast<uint16_t>(21 * (21 - row) + 13); }

class PointerEditingTest : public ::testing::Test {
protected:
    void SetUp() override {
        map.clear();
        cursorCell = Cell{0, 0};
        leftHeld = false;
        rightHeld = false;
    }

    // A move over the square of the board cell; returns the status text.
    std::string moveTo(int32_t column, int32_t row) {
        char status[kStatusTextSize] = "unchanged";
        pointerMoved(map, columnPixel(column), rowPixel(row), status);
        return status;
    }

    bool holds(Cell c) const {
        for (int32_t i = 0; i < map.count; ++i) {
            if (map.cells[i] == c) return true;
        }
        return false;
    }

    TileMap map{};
};

TEST_F(PointerEditingTest, AMoveSetsTheCursorAndTheStatusTextEveryTime) {
    EXPECT_EQ(moveTo(5, 7), " X: 5 Y: 7");
    EXPECT_EQ(cursorCell, (Cell{5, 7}));
    EXPECT_EQ(moveTo(5, 7), " X: 5 Y: 7");
    char status[kStatusTextSize] = "";
    pointerMoved(map, 445, 445, status);
    EXPECT_STREQ(status, " X: 21 Y: 1");
    EXPECT_EQ(cursorCell, (Cell{21, 1}));
    // Moves with no button down edit nothing.
    EXPECT_EQ(map.count, 0);
}

TEST_F(PointerEditingTest, PressesActOnTheCellOfTheLastMove) {
    moveTo(4, 4);
    moveTo(9, 3);
    leftButtonDown(map);
    leftButtonUp();
    EXPECT_EQ(map.count, 1);
    EXPECT_EQ(map.cells[0], (Cell{9, 3}));

    moveTo(2, 2);
    moveTo(9, 3);
    rightButtonDown(map);
    rightButtonUp();
    EXPECT_EQ(map.cells[0], (Cell{-1, -1}));
}

TEST_F(PointerEditingTest, LeftDragPaintsEveryReportedCellUntilRelease) {
    moveTo(5, 5);
    leftButtonDown(map);
    EXPECT_TRUE(leftHeld);
    EXPECT_EQ(moveTo(6, 5), " X: 6 Y: 5");
    // Moves that land two cells apart skip the cell between them.
    EXPECT_EQ(moveTo(8, 5), " X: 8 Y: 5");
    moveTo(8, 5);
    leftButtonUp();
    EXPECT_FALSE(leftHeld);
    moveTo(9, 5);

    EXPECT_EQ(map.count, 3);
    EXPECT_EQ(map.cells[0], (Cell{5, 5}));
    EXPECT_EQ(map.cells[1], (Cell{6, 5}));
    EXPECT_EQ(map.cells[2], (Cell{8, 5}));
    EXPECT_FALSE(holds({7, 5}));
    EXPECT_FALSE(holds({9, 5}));
}

TEST_F(PointerEditingTest, RightDragErasesEveryReportedCellUntilRelease) {
    const Cell row[] = {{5, 5}, {6, 5}, {7, 5}, {8, 5}};
    map.assign(row, 4);
    moveTo(5, 5);
    rightButtonDown(map);
    EXPECT_TRUE(rightHeld);
    moveTo(6, 5);
    moveTo(6, 5);
    rightButtonUp();
    EXPECT_FALSE(rightHeld);
    moveTo(7, 5);

    EXPECT_EQ(map.count, 4);
    EXPECT_EQ(map.cells[0], (Cell{-1, -1}));
    EXPECT_EQ(map.cells[1], (Cell{-1, -1}));
    EXPECT_EQ(map.cells[2], (Cell{7, 5}));
    EXPECT_EQ(map.cells[3], (Cell{8, 5}));
}

TEST_F(PointerEditingTest, TheBottomLeftCellIsNeitherPaintedNorErased) {
    const Cell fromFile{1, 1};
    map.assign(&fromFile, 1);
    moveTo(2, 1);
    leftButtonDown(map);
    moveTo(1, 1);
    leftButtonUp();
    moveTo(1, 1);
    rightButtonDown(map);
    rightButtonUp();
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(map.cells[0], (Cell{1, 1}));
    EXPECT_EQ(map.cells[1], (Cell{2, 1}));
}

TEST_F(PointerEditingTest, AButtonReleasedOutsideThePaneStaysHeld) {
    moveTo(3, 3);
    leftButtonDown(map);
    // The left button comes up outside: the pane hears nothing. A release
    // of the other button does not end the drag either.
    rightButtonUp();
    moveTo(3, 4);
    moveTo(3, 6);
    EXPECT_TRUE(leftHeld);
    EXPECT_EQ(map.count, 3);
    // Only a release over the pane stops the painting.
    leftButtonUp();
    moveTo(3, 7);
    EXPECT_EQ(map.count, 3);

    // The same for the right button and erasing.
    moveTo(3, 3);
    rightButtonDown(map);
    leftButtonUp();
    moveTo(3, 4);
    EXPECT_TRUE(rightHeld);
    EXPECT_FALSE(holds({3, 3}));
    EXPECT_FALSE(holds({3, 4}));
    EXPECT_TRUE(holds({3, 6}));
}

TEST_F(PointerEditingTest, BothButtonsHeldLeaveTheCellFree) {
    moveTo(10, 10);
    leftButtonDown(map);
    rightButtonDown(map);
    moveTo(11, 10);
    EXPECT_EQ(map.count, 1);
    EXPECT_EQ(map.cells[0], (Cell{-1, -1}));
    // Still both held: each move places and then erases.
    moveTo(12, 10);
    EXPECT_EQ(map.count, 1);
    EXPECT_EQ(map.cells[0], (Cell{-1, -1}));
}

TEST_F(PointerEditingTest, APressBeforeAnyMoveActsOnCellZero) {
    leftButtonDown(map);
    leftButtonUp();
    EXPECT_EQ(map.count, 1);
    EXPECT_EQ(map.cells[0], (Cell{0, 0}));

    map.clear();
    rightButtonDown(map);
    rightButtonUp();
    EXPECT_EQ(map.count, 0);
}

TEST_F(PointerEditingTest, HoldingStillOnACellPlacesItOnce) {
    moveTo(4, 9);
    leftButtonDown(map);
    for (int i = 0; i < 5; ++i) moveTo(4, 9);
    leftButtonDown(map);
    EXPECT_EQ(map.count, 1);
    EXPECT_EQ(map.cells[0], (Cell{4, 9}));
}

}  // namespace
