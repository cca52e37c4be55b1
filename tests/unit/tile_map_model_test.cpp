// Drives TileMap with long random runs of edits and compares it after every
// step with a reference written from the slot rules, not from the code:
//
//   - slots handed out form a list that only grows by place and is reset only
//     by clear and assign; every slot above it is (0, 0);
//   - place refuses (1, 1); otherwise, if the cell occurs among the slots up
//     to and including the first free slot it is refused (so the freed marker
//     itself is refused while a free slot exists), else it fills the first
//     free slot, else it is appended while fewer than 400 are handed out;
//   - erase refuses (1, 1); otherwise it frees every slot equal to the cell.

#include "document/tile_map.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr size_t kCapacity = 400;

bool isBottomLeft(Cell c) { return c.x == 1 && c.y == 1; }

class SlotModel {
public:
    void clear() { handedOut_.clear(); }

    void assign(const std::vector<Cell>& source) { handedOut_ = source; }

    bool place(Cell c) {
        if (isBottomLeft(c)) return false;
        const auto firstFree = std::find(handedOut_.begin(), handedOut_.end(), Cell{-1, -1});
        // The free slot itself is looked at first, so placing the freed
        // marker where a free slot exists is refused.
        const auto seenEnd = firstFree == handedOut_.end() ? firstFree : firstFree + 1;
        if (std::find(handedOut_.begin(), seenEnd, c) != seenEnd) return false;
        if (firstFree != handedOut_.end()) {
            *firstFree = c;
            return true;
        }
        if (handedOut_.size() == kCapacity) return false;
        handedOut_.push_back(c);
        return true;
    }

    bool erase(Cell c) {
        if (isBottomLeft(c)) return false;
        std::replace(handedOut_.begin(), handedOut_.end(), c, Cell{-1, -1});
        return true;
    }

    Cell slot(size_t i) const { return i < handedOut_.size() ? handedOut_[i] : Cell{0, 0}; }
    size_t count() const { return handedOut_.size(); }

private:
    std::vector<Cell> handedOut_;
};

::testing::AssertionResult agree(const TileMap& map, const SlotModel& model) {
    if (map.count != static_cast<int32_t>(model.count())) {
        return ::testing::AssertionFailure()
               << "count " << map.count << ", model " << model.count();
    }
    for (size_t i = 0; i < kCapacity; ++i) {
        const Cell got = map.cells[i];
        const Cell want = model.slot(i);
        if (got != want) {
            return ::testing::AssertionFailure()
                   << "slot " << i << " is (" << got.x << ", " << got.y << "), model (" << want.x
                   << ", " << want.y << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

class EditSource {
public:
    explicit EditSource(uint32_t seed) : rng_(seed) {}

    // Mostly a 6 x 6 patch from -1 to 4, so repeats, (1, 1), (0, 0) and the
    // freed marker come up all the time; now and then anywhere on a wider
    // field, so the map can fill up.
    Cell cell() {
        if (percent() < 15) return Cell{between(-1, 22), between(-1, 22)};
        if (percent() < 1) return Cell{INT32_MIN, INT32_MAX};
        return Cell{between(-1, 4), between(-1, 4)};
    }

    std::vector<Cell> cells(size_t n) {
        std::vector<Cell> out(n);
        for (Cell& c : out) c = cell();
        return out;
    }

    int32_t between(int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng_);
    }
    int32_t percent() { return between(0, 99); }

private:
    std::mt19937 rng_;
};

const char* const kOperationNames[] = {"place", "erase", "clear", "assign", "fill"};

TEST(TileMapModel, RandomEditsKeepEverySlotAsTheRulesSay) {
    constexpr uint32_t kSeeds[] = {1u, 2u, 3u, 20240611u, 0xC0FFEEu, 77u, 4096u, 123456789u};
    constexpr int kSteps = 6000;
    for (uint32_t seed : kSeeds) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        EditSource run(seed);
        TileMap map{};
        map.clear();
        SlotModel model;
        for (int step = 0; step < kSteps; ++step) {
            const int32_t roll = run.percent();
            int op;
            if (roll < 55) op = 0;
            else if (roll < 93) op = 1;
            else if (roll < 94) op = 2;
            else if (roll < 97) op = 3;
            else op = 4;

            bool gotResult = true;
            bool wantResult = true;
            Cell c{};
            switch (op) {
            case 0:
                c = run.cell();
                gotResult = map.place(c.x, c.y);
                wantResult = model.place(c);
                break;
            case 1:
                c = run.cell();
                gotResult = map.erase(c.x, c.y);
                wantResult = model.erase(c);
                break;
            case 2:
                map.clear();
                model.clear();
                break;
            case 3: {
                // Sometimes all 400, so places that follow meet a full map.
                const int32_t n = run.percent() < 30 ? 400 : run.between(0, 400);
                const std::vector<Cell> source = run.cells(static_cast<size_t>(n));
                map.assign(source.data(), n);
                model.assign(source);
                break;
            }
            case 4:
                // A burst of places over the whole wide field, enough to
                // reach the 400-slot limit from an empty map.
                for (int i = 0; i < 700; ++i) {
                    c = Cell{run.between(-1, 22), run.between(-1, 22)};
                    const bool got = map.place(c.x, c.y);
                    const bool want = model.place(c);
                    ASSERT_EQ(got, want) << "step " << step << " fill place " << i << " of (" << c.x
                                         << ", " << c.y << ")";
                }
                break;
            }
            ASSERT_EQ(gotResult, wantResult) << "step " << step << " " << kOperationNames[op]
                                             << " (" << c.x << ", " << c.y << ")";
            ASSERT_TRUE(agree(map, model)) << "after step " << step << " " << kOperationNames[op]
                                           << " (" << c.x << ", " << c.y << ")";
        }
    }
}

// The same comparison while the map stays full or nearly so, where the
// limit and the reuse of freed slots meet.
TEST(TileMapModel, RandomEditsOnAFullMapKeepEverySlotAsTheRulesSay) {
    constexpr uint32_t kSeeds[] = {11u, 5150u, 31337u};
    constexpr int kSteps = 4000;
    for (uint32_t seed : kSeeds) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        EditSource run(seed);
        std::vector<Cell> full;
        for (int32_t y = 1; full.size() < kCapacity; ++y) {
            for (int32_t x = 1; x <= 21 && full.size() < kCapacity; ++x) full.push_back({x, y});
        }
        TileMap map{};
        map.assign(full.data(), static_cast<int32_t>(full.size()));
        SlotModel model;
        model.assign(full);
        for (int step = 0; step < kSteps; ++step) {
            const Cell c{run.between(0, 22), run.between(0, 22)};
            const bool placing = run.percent() < 60;
            const bool got = placing ? map.place(c.x, c.y) : map.erase(c.x, c.y);
            const bool want = placing ? model.place(c) : model.erase(c);
            ASSERT_EQ(got, want) << "step " << step << (placing ? " place (" : " erase (") << c.x
                                 << ", " << c.y << ")";
            ASSERT_TRUE(agree(map, model))
                << "after step " << step << (placing ? " place (" : " erase (") << c.x << ", "
                << c.y << ")";
        }
    }
}

}  // namespace
