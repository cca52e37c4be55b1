#pragma once

// A second reading of a map file, kept deliberately plain: one byte at a
// time from memory, the way the rules are worded, with no blocks and no
// lookahead beyond the byte after a CR. The tests and the fuzzer hold the
// real reader to it.

#include <cstddef>
#include <cstdint>

#include "document/cell.h"
#include "document/map_format.h"

struct PlainOutcome {
    bool ok = false;
    int32_t n = 0;
    Cell cells[kSlotCount] = {};
    mapformat::Refusal refusal = mapformat::Refusal::None;
    int64_t line = 0;
    int64_t column = 1;
    int32_t pairsRead = 0;
};

void plainParse(const unsigned char* data, size_t size, PlainOutcome& outcome);
