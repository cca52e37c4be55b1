// Whatever a map holds, saving it and loading the file back gives the same
// slots and the same count.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/map_file.h"
#include "document/tile_map.h"
#include "support/host_recorder.h"
#include "support/temp_folder.h"

namespace {

// One generator feeds all draws, so a value depends on the seed and on every draw before it:
// adding or removing a call changes all the maps that follow. The sequence of a seed also depends
// on the standard library, which is free to choose how uniform_int_distribution uses the engine.
class Values {
public:
    explicit Values(uint32_t seed) : rng_(seed) {}

    int32_t between(int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
    }

    // Cases 4 and 5 both fall to the default, so two draws in six land on the 21 by 21 board, and
    // each 32-bit limit turns up once in six.
    int32_t coordinate() {
        switch (between(0, 5)) {
        case 0: return INT32_MIN;
        case 1: return INT32_MAX;
        case 2: return between(INT32_MIN, INT32_MAX);
        case 3: return between(-30, 30);
        default: return between(1, 21);
        }
    }

    // Six draws in ten reach the default and pair two unrelated coordinates. The braces fix the
    // order of the two draws, x before y, which the arguments of a function call would not.
    Cell cell() {
        switch (between(0, 9)) {
        case 0: return Cell{-1, -1};
        case 1: return Cell{0, 0};
        case 2: return Cell{1, 1};
        case 3: return Cell{between(1, 21), between(1, 21)};
        default: return Cell{coordinate(), coordinate()};
        }
    }

private:
    std::mt19937 rng_;
};

class MapFileRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        shownWarnings().clear();
        hostFaults() = HostFaults{};
        // Both records name the same file, so the reader can only get what the writer put on disk.
        ASSERT_TRUE(setPath(writer.path, folder.file("round.smp")));
        ASSERT_TRUE(setPath(reader.path, folder.file("round.smp")));
    }

    // Saves n cells, loads them into a record that held something else, and
    // checks they came back.
    ::testing::AssertionResult survives(const Cell* cells, int32_t n) {
        if (!writer.save(cells, n)) return ::testing::AssertionFailure() << "save failed";
        // 999 is more than the 400 slots, so it equals no count used here and a load that left
        // rowCount alone is noticed.
        reader.rowCount = 999;
        for (Cell& c : reader.cells) c = Cell{12345, -12345};
        if (!reader.load()) return ::testing::AssertionFailure() << "load failed";
        if (reader.rowCount != n) {
            return ::testing::AssertionFailure() << "count " << reader.rowCount << " for " << n;
        }
        for (int32_t i = 0; i < n; ++i) {
            if (reader.cells[i] != cells[i]) {
                return ::testing::AssertionFailure()
                       << "cell " << i << " came back as (" << reader.cells[i].x << ", "
                       << reader.cells[i].y << "), saved (" << cells[i].x << ", " << cells[i].y
                       << ")";
            }
        }
        // The list is cleared in SetUp and not between calls, so a message from one call would
        // fail the later ones of the same test too.
        if (!shownWarnings().empty()) {
            return ::testing::AssertionFailure() << "warned: " << shownWarnings().front();
        }
        return ::testing::AssertionSuccess();
    }

    TempFolder folder;
    MapFile writer;
    MapFile reader;
};

TEST_F(MapFileRoundTrip, RandomCellListsComeBackUnchanged) {
    constexpr uint32_t kSeed = 90210;
    Values values(kSeed);
    // The edges always run: nothing, one, two, one short of full, and full. The 35 drawn counts
    // make 40 trials.
    std::vector<int32_t> counts = {0, 1, 2, 399, 400};
    for (int i = 0; i < 35; ++i) counts.push_back(values.between(0, 400));
    for (size_t trial = 0; trial < counts.size(); ++trial) {
        const int32_t n = counts[trial];
        SCOPED_TRACE(::testing::Message()
                     << "seed " << kSeed << ", trial " << trial << ", " << n << " cells");
        // With n at 0 the vector is empty and data() may be null, so this trial also saves and
        // compares without a cell to point at.
        std::vector<Cell> cells(static_cast<size_t>(n));
        for (Cell& c : cells) c = values.cell();
        ASSERT_TRUE(survives(cells.data(), n));
    }
}

TEST_F(MapFileRoundTrip, TheWidestValuesComeBackUnchanged) {
    const Cell corners[] = {{INT32_MIN, INT32_MIN},
                            {INT32_MIN, INT32_MAX},
                            {INT32_MAX, INT32_MIN},
                            {INT32_MAX, INT32_MAX},
                            {-1, -1},
                            {0, 0},
                            {0, INT32_MIN},
                            {INT32_MAX, 0}};
    EXPECT_TRUE(survives(corners, 8));
    // A full map of the longest lines the writer makes.
    const std::vector<Cell> widest(kSlotCount, Cell{INT32_MIN, INT32_MIN});
    // Each line is 11 + 1 + 11 characters and a CR LF, 25 bytes, far below the 99 characters one
    // read takes.
    EXPECT_TRUE(survives(widest.data(), kSlotCount));
}

// The path of a document through Save and Open: the map's own slots go out,
// and assign() takes the record's cells back.
TEST_F(MapFileRoundTrip, EditedMapsComeBackSlotForSlot) {
    constexpr uint32_t kSeed = 4242;
    Values values(kSeed);
    for (int trial = 0; trial < 30; ++trial) {
        SCOPED_TRACE(::testing::Message() << "seed " << kSeed << ", trial " << trial);
        TileMap edited{};
        edited.clear();
        // 900 is more than the 441 tiles of the board and (0, 0) together, so the longest runs
        // must hit some tiles again.
        const int edits = values.between(0, 900);
        for (int e = 0; e < edits; ++e) {
            // A press before any move gives the (0, 0) tile.
            const Cell c = values.between(0, 40) == 0
                               ? Cell{0, 0}
                               : Cell{values.between(1, 21), values.between(1, 21)};
            // One edit in four erases, and its tile is drawn without a look at the map, so it may
            // be one that was never placed.
            if (values.between(0, 3) == 0) {
                edited.erase(c.x, c.y);
            } else {
                edited.place(c.x, c.y);
            }
        }
        // Has to come before assign() below, which takes the cells this call left in the reader.
        ASSERT_TRUE(survives(edited.cells, edited.count));

        TileMap opened{};
        opened.clear();
        opened.assign(reader.cells, reader.rowCount);
        ASSERT_EQ(opened.count, edited.count);
        // All slots are compared, also those past count, so what clear() and assign() leave there
        // must agree with the edited map.
        for (int32_t i = 0; i < kSlotCount; ++i) {
            ASSERT_EQ(opened.cells[i], edited.cells[i]) << "slot " << i;
        }
    }
}

}  // namespace
