/*
 * Checks TileMap's slot list with short hand-written cases, where the expected slots are spelled
 * out one by one. The fixture starts from a cleared map; a test brings it into a state with place,
 * erase or assign, then compares it through slotsAre, which takes the slots in order, or through
 * sameState, which takes a copy made before the call. Both look above count as well, so a stray
 * write into a slot not handed out fails the test. Assign is the way to states that place refuses
 * to build, such as a map holding (1, 1).
 */
#include "document/tile_map.h"

#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr Cell A{3, 4};
constexpr Cell B{7, 2};
constexpr Cell C{12, 20};
constexpr Cell D{5, 5};
constexpr Cell E{21, 21};
// What erase leaves in a slot: it stays below count, unlike a never-used slot, which holds (0, 0)
// and lies at or above count.
constexpr Cell kFreed{-1, -1};

::testing::AssertionResult slotsAre(const TileMap& map, std::initializer_list<Cell> expected) {
    // Checked before the slots, so that a list one tile short is reported as a wrong count and not
    // as a wrong cell.
    if (map.count != static_cast<int32_t>(expected.size())) {
        return ::testing::AssertionFailure()
               << "count is " << map.count << ", expected " << expected.size();
    }
    int32_t i = 0;
    for (Cell want : expected) {
        const Cell got = map.cells[i];
        if (got != want) {
            return ::testing::AssertionFailure()
                   << "slot " << i << " is (" << got.x << ", " << got.y << "), expected (" << want.x
                   << ", " << want.y << ")";
        }
        ++i;
    }
    // i goes on from the end of the expected list, so with two expected slots this covers slot 2
    // upwards.
    for (; i < kSlotCount; ++i) {
        if (map.cells[i] != Cell{0, 0}) {
            return ::testing::AssertionFailure()
                   << "slot " << i << " above count is (" << map.cells[i].x << ", "
                   << map.cells[i].y << "), expected (0, 0)";
        }
    }
    return ::testing::AssertionSuccess();
}

// Compares count and slots only; backgroundTile and placedTile are not looked at.
bool sameState(const TileMap& a, const TileMap& b) {
    if (a.count != b.count) return false;
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (a.cells[i] != b.cells[i]) return false;
    }
    return true;
}

// 400 distinct cells, none of them (1, 1).
std::vector<Cell> distinctCells(int32_t n) {
    std::vector<Cell> cells;
    // Runs until n cells are collected, not n times, because i = 0 gives (1, 1) and is skipped.
    // For n = 400 the last i is 400, which gives (2, 20); x never passes 21, so cells such as (30,
    // 30) are sure to be new to a filled map.
    for (int32_t i = 0; static_cast<int32_t>(cells.size()) < n; ++i) {
        const Cell c{i % 21 + 1, i / 21 + 1};
        if (c != Cell{1, 1}) cells.push_back(c);
    }
    return cells;
}

class TileMapTest : public ::testing::Test {
protected:
    void SetUp() override { map.clear(); }

    // A failed ASSERT returns from this helper only; the calling test records the failure but runs
    // on.
    void placeAll(std::initializer_list<Cell> cells) {
        for (Cell c : cells) ASSERT_TRUE(map.place(c.x, c.y)) << "(" << c.x << ", " << c.y << ")";
    }

    void fill() {
        for (Cell c : distinctCells(kSlotCount)) ASSERT_TRUE(map.place(c.x, c.y));
        ASSERT_EQ(map.count, kSlotCount);
    }

    TileMap map{};
};

TEST_F(TileMapTest, ClearEmptiesEverySlotAndLeavesTheTileListsAlone) {
    fill();
    map.backgroundTile.name = 7;
    map.placedTile.name = 9;
    map.clear();
    EXPECT_TRUE(slotsAre(map, {}));
    EXPECT_EQ(map.backgroundTile.name, 7u);
    EXPECT_EQ(map.placedTile.name, 9u);
}

TEST_F(TileMapTest, PlaceTakesTheNextSlotAndRefusesACellAlreadyThere) {
    EXPECT_TRUE(map.place(A.x, A.y));
    EXPECT_TRUE(slotsAre(map, {A}));
    EXPECT_FALSE(map.place(A.x, A.y));
    EXPECT_TRUE(slotsAre(map, {A}));
    EXPECT_TRUE(map.place(B.x, B.y));
    EXPECT_FALSE(map.place(A.x, A.y));
    EXPECT_FALSE(map.place(B.x, B.y));
    EXPECT_TRUE(slotsAre(map, {A, B}));
}

TEST_F(TileMapTest, PlaceReusesTheFirstFreedSlotBeforeGrowing) {
    placeAll({A, B});
    // Slot 0 becomes free but B is not moved down, so the next new cell goes in front of B.
    EXPECT_TRUE(map.erase(A.x, A.y));
    EXPECT_TRUE(slotsAre(map, {kFreed, B}));
    EXPECT_TRUE(map.place(D.x, D.y));
    EXPECT_TRUE(slotsAre(map, {D, B}));

    // With several free slots the lowest goes first, then the next, and only
    // then does the map grow.
    map.clear();
    placeAll({A, B, C});
    // Slot 2 is freed before slot 0, so reuse in the order of freeing would put D into slot 2 and
    // fail the check below.
    map.erase(C.x, C.y);
    map.erase(A.x, A.y);
    placeAll({D});
    EXPECT_TRUE(slotsAre(map, {D, B, kFreed}));
    placeAll({E});
    EXPECT_TRUE(slotsAre(map, {D, B, E}));
    placeAll({A});
    EXPECT_TRUE(slotsAre(map, {D, B, E, A}));
}

TEST_F(TileMapTest, ReuseStopsAtTheFirstFreeSlotSoACellCanHoldTwoSlots) {
    placeAll({A, B});
    map.erase(A.x, A.y);
    // B lies after the free slot, so the walk does not see it.
    EXPECT_TRUE(map.place(B.x, B.y));
    EXPECT_TRUE(slotsAre(map, {B, B}));
    // Now the first copy is found before any free slot.
    EXPECT_FALSE(map.place(B.x, B.y));
    EXPECT_TRUE(slotsAre(map, {B, B}));

    // One erase frees both copies.
    EXPECT_TRUE(map.erase(B.x, B.y));
    EXPECT_TRUE(slotsAre(map, {kFreed, kFreed}));
    // Both cells go into freed slots, so count stays at 2.
    placeAll({C, D});
    EXPECT_TRUE(slotsAre(map, {C, D}));
}

TEST_F(TileMapTest, AnEqualTileBeforeTheFirstFreeSlotIsSeen) {
    placeAll({A, B});
    // The reverse of the test above: the free slot is now 1 and A sits in slot 0, so the walk
    // meets A before it can stop.
    map.erase(B.x, B.y);
    EXPECT_FALSE(map.place(A.x, A.y));
    EXPECT_TRUE(slotsAre(map, {A, kFreed}));
}

TEST_F(TileMapTest, EraseFreesEverySlotOfTheCellAndNeverLowersTheCount) {
    // Assign does not look for repeats, which puts A into slots 0, 2 and 4 at once.
    const Cell source[] = {A, B, A, C, A};
    map.assign(source, 5);
    EXPECT_TRUE(map.erase(A.x, A.y));
    EXPECT_TRUE(slotsAre(map, {kFreed, B, kFreed, C, kFreed}));
    // Erasing the last slot handed out leaves it handed out.
    EXPECT_TRUE(map.erase(C.x, C.y));
    EXPECT_TRUE(slotsAre(map, {kFreed, B, kFreed, kFreed, kFreed}));
}

TEST_F(TileMapTest, EraseOfAnAbsentCellReturnsTrueAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<Cell> slots;
        Cell erased;
    };
    // The (0, 0) case guards the bound of the walk: an erase that went past count would turn slots
    // 1 to 399 into freed markers, which sameState would see.
    const Case cases[] = {
        {"cleared map", {}, A},
        {"cell not among the tiles", {A, B}, C},
        {"same column, other row", {A}, {A.x, A.y + 1}},
        {"cell only in a never-used slot", {A}, {0, 0}},
        {"freed marker on a map without free slots", {A, B}, kFreed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.assign(c.slots.data(), static_cast<int32_t>(c.slots.size()));
        TileMap before = map;
        EXPECT_TRUE(map.erase(c.erased.x, c.erased.y));
        EXPECT_TRUE(sameState(map, before));
    }
}

TEST_F(TileMapTest, TheBottomLeftCellIsNeverPlacedNorErased) {
    struct Case {
        const char* name;
        std::vector<Cell> slots;
    };
    // The free slot and the full map show that the refusal does not depend on room, and the map
    // holding (1, 1) that erase leaves such a tile in place.
    const Case cases[] = {
        {"cleared map", {}},
        {"map with a free slot", {A, kFreed, B}},
        {"map holding (1, 1) from a file", {A, {1, 1}, B}},
        {"full map", distinctCells(kSlotCount)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map.assign(c.slots.data(), static_cast<int32_t>(c.slots.size()));
        TileMap before = map;
        EXPECT_FALSE(map.place(1, 1));
        EXPECT_TRUE(sameState(map, before));
        EXPECT_FALSE(map.erase(1, 1));
        EXPECT_TRUE(sameState(map, before));
    }
    // Neighbours of the reserved cell are ordinary.
    map.clear();
    placeAll({{1, 2}, {2, 1}, {-1, 1}, {1, -1}});
    EXPECT_EQ(map.count, 4);
}

TEST_F(TileMapTest, TheAnyCellEditsTakeTheReservedCellByTheSameSlotRules) {
    placeAll({A, B});
    map.erase(A.x, A.y);
    // Into the freed slot, once, and off again from every slot that holds it.
    EXPECT_TRUE(map.placeAnyCell(1, 1));
    EXPECT_FALSE(map.placeAnyCell(1, 1));
    EXPECT_TRUE(slotsAre(map, {{1, 1}, B}));
    EXPECT_TRUE(map.placeAnyCell(D.x, D.y));
    EXPECT_TRUE(slotsAre(map, {{1, 1}, B, D}));
    // Unlike erase, this call has no result checked here; only the slots tell what it did.
    map.eraseAnyCell(1, 1);
    EXPECT_TRUE(slotsAre(map, {kFreed, B, D}));
    // A full map takes none.
    map.clear();
    fill();
    EXPECT_FALSE(map.placeAnyCell(1, 1));
}

TEST_F(TileMapTest, AFullMapRefusesNewCellsUntilATileIsErased) {
    fill();
    TileMap full = map;
    EXPECT_FALSE(map.place(30, 30));
    EXPECT_FALSE(map.place(0, 0));
    // The cell in the last slot is refused as well, whether as a repeat or for want of room.
    EXPECT_FALSE(map.place(map.cells[399].x, map.cells[399].y));
    EXPECT_TRUE(sameState(map, full));

    // A slot in the middle, holding (13, 7), so the reuse cannot be mistaken for growth at the
    // end.
    const Cell taken = map.cells[137];
    EXPECT_TRUE(map.erase(taken.x, taken.y));
    EXPECT_EQ(map.cells[137], kFreed);
    EXPECT_TRUE(map.place(30, 30));
    // The extra parentheses keep the macro from taking the comma inside the braces as the start of
    // another argument.
    EXPECT_EQ(map.cells[137], (Cell{30, 30}));
    EXPECT_EQ(map.count, kSlotCount);
    // Reuse left count at 400, so with the one free slot taken the map is full again.
    EXPECT_FALSE(map.place(31, 31));
}

TEST_F(TileMapTest, AZeroTileIsHandedOutLikeAnyOtherCell) {
    // A press before the pointer has moved places (0, 0).
    EXPECT_TRUE(map.place(0, 0));
    EXPECT_TRUE(slotsAre(map, {{0, 0}}));
    EXPECT_FALSE(map.place(0, 0));
    EXPECT_TRUE(slotsAre(map, {{0, 0}}));
    EXPECT_TRUE(map.erase(0, 0));
    EXPECT_TRUE(slotsAre(map, {kFreed}));

    // Never-used slots hold (0, 0) too, but only slots below count are tiles.
    map.clear();
    placeAll({A, B});
    // Slot 2 already holds (0, 0) but is not handed out; a search that went past count would find
    // it there and refuse.
    EXPECT_TRUE(map.place(0, 0));
    EXPECT_TRUE(slotsAre(map, {A, B, {0, 0}}));
}

TEST_F(TileMapTest, ErasingZeroOnAClearedMapLeavesItEmpty) {
    // True even with nothing to free. A walk over all the slots would match each unused (0, 0) and
    // leave markers behind.
    EXPECT_TRUE(map.erase(0, 0));
    EXPECT_TRUE(slotsAre(map, {}));
    EXPECT_TRUE(map.place(A.x, A.y));
    EXPECT_TRUE(slotsAre(map, {A}));
}

TEST_F(TileMapTest, AssignOfNothingIsTheSameAsClear) {
    fill();
    map.erase(map.cells[5].x, map.cells[5].y);
    TileMap assigned = map;
    // A real cell with a value found nowhere else, so that a copy made in spite of the zero length
    // would show.
    const Cell unused{99, 99};
    assigned.assign(&unused, 0);
    TileMap cleared = map;
    cleared.clear();
    EXPECT_TRUE(sameState(assigned, cleared));
    EXPECT_TRUE(slotsAre(assigned, {}));
}

TEST_F(TileMapTest, AssignCopiesInOrderAndEmptiesTheSlotsAboveIt) {
    // Filled first, so that slots 5 to 399 hold old tiles which assign has to reset.
    fill();
    // Assign takes cells as they come: (1, 1), which place refuses, as well as (0, 0) and extreme
    // coordinates.
    const Cell source[] = {C, {0, 0}, {-5, 2147483647}, {1, 1}, A};
    map.assign(source, 5);
    EXPECT_TRUE(slotsAre(map, {C, {0, 0}, {-5, 2147483647}, {1, 1}, A}));
}

TEST_F(TileMapTest, AssignKeepsFreedSlotsForLaterPlaces) {
    const Cell source[] = {A, kFreed, B, kFreed};
    // The freed markers count as slots handed out, so count is 4 though only two tiles are there.
    map.assign(source, 4);
    EXPECT_TRUE(slotsAre(map, {A, kFreed, B, kFreed}));
    placeAll({C});
    EXPECT_TRUE(slotsAre(map, {A, C, B, kFreed}));
    placeAll({D});
    EXPECT_TRUE(slotsAre(map, {A, C, B, D}));
    placeAll({E});
    EXPECT_TRUE(slotsAre(map, {A, C, B, D, E}));
}

TEST_F(TileMapTest, AssignTakesNoFewerThanNoneAndNoMoreThanTheSlotsHold) {
    // One record more than the map holds: a count let through unclamped shows
    // as a 401st slot, or as a write past the slots.
    const std::vector<Cell> source = distinctCells(kSlotCount + 1);
    struct Case {
        int32_t n;
        int32_t count;
    };
    // A negative n must act as 0 and one too large as 400. The extra cell, source[400], is (3, 20)
    // and not among the first 400, so when place refuses it below, the reason is the full map and
    // not a repeat.
    const Case cases[] = {
        {-1, 0},
        {INT32_MIN, 0},
        {kSlotCount + 1, kSlotCount},
        {INT32_MAX, kSlotCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "n = " << c.n);
        // Every slot starts unlike anything assign may leave in it.
        std::vector<Cell> before;
        // Gives (100, 0), (101, -1) and so on: never (0, 0), and never a source cell, whose x is
        // at most 21. A slot that assign failed to write therefore shows.
        for (int32_t i = 0; i < kSlotCount; ++i) before.push_back({100 + i, -i});
        map.assign(before.data(), kSlotCount);
        map.assign(source.data(), c.n);
        ASSERT_EQ(map.count, c.count);
        for (int32_t i = 0; i < kSlotCount; ++i) {
            const Cell want = i < c.count ? source[i] : Cell{0, 0};
            ASSERT_EQ(map.cells[i], want) << "slot " << i;
        }
        // The clamped map is an ordinary one: empty, or full and refusing.
        EXPECT_EQ(map.place(source[kSlotCount].x, source[kSlotCount].y), c.count == 0);
    }
}

TEST_F(TileMapTest, AssignOfAFullMapLeavesNoRoom) {
    const std::vector<Cell> cells = distinctCells(kSlotCount);
    map.assign(cells.data(), kSlotCount);
    EXPECT_EQ(map.count, kSlotCount);
    EXPECT_EQ(map.cells[399], cells[399]);
    // (40, 40) is not in the map, so only the lack of a free or unused slot can refuse it.
    EXPECT_FALSE(map.place(40, 40));
}

}  // namespace
