#pragma once

// The checker's finding on one map file, as a record: whether it opens,
// whether the editor loads it (and if not, why and where), what it holds and
// what the editor would take from it without a word. checkMapStream fills
// it in one pass over the bytes, so a pipe or a FIFO is checked exactly like a
// file; printing it, in whatever form, is the caller's.

#include <cstdint>
#include <cstdio>

#include "document/board.h"
#include "document/cell.h"
#include "document/map_format.h"
#include "tools/check/map_warnings.h"

struct MapReport {
    enum class Outcome : uint8_t {
        CannotOpen,  // systemError
        CannotRead,  // systemError: the system failed to give the bytes
        Refused,     // verdict: why, and on which line
        Loads,       // slots, cells, onBoard, freed, warnings
    };
    Outcome outcome = Outcome::CannotOpen;
    int systemError = 0;
    mapformat::Verdict verdict;
    int32_t slots = 0;
    Cell cells[kSlotCount] = {};
    int32_t onBoard = 0;  // cells on the board that show a tile (two slots on one: one)
    int32_t freed = 0;
    Warnings warnings;  // only for a file that loads
};

// Reads `stream`, open for reading in binary, once to its end, filling
// `report`; the stream stays open.
void checkMapStream(std::FILE* stream, MapReport& report);
