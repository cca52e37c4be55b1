#pragma once

// What the reader benchmarks read, natively and under Wine: the two files,
// written the same way on both, and the floor, a bare pass that takes the
// same bytes in blocks, stops at the first 0x1A and finds every line end, as
// any reader of the format must.

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "document/map_format.h"

namespace readerbench {

// The cells both files hold, so a benchmark can check it read them back.
inline Cell cellOf(int32_t i) { return Cell{i % 21 + 1, i / 21 % 21 + 1}; }

inline bool readsBack(int32_t n, const Cell* cells) {
    if (n != kSlotCount) return false;
    for (int32_t i = 0; i < n; ++i) {
        if (cells[i] != cellOf(i)) return false;
    }
    return true;
}

// A full map as the editor saves it: about 2.5 KB.
inline bool writeRealistic(std::FILE* f) {
    Cell cells[kSlotCount];
    for (int32_t i = 0; i < kSlotCount; ++i) cells[i] = cellOf(i);
    return mapformat::write(f, cells, kSlotCount);
}

// About 8 MiB of comment lines, in CR LF, then the same full map.
constexpr int kCommentLines = 131072;
inline bool writePadded(std::FILE* f) {
    for (int i = 0; i < kCommentLines; ++i) {
        if (std::fprintf(f, "# comment line %07d, long enough to look like a real note..\r\n", i) <
            0)
            return false;
    }
    return writeRealistic(f);
}

// The floor: the line ends of the file, up to its first 0x1A.
inline size_t bareScan(const char* path) {
    static char block[mapformat::kBlockSize];
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return 0;
    size_t lines = 0;
    size_t got = 0;
    bool ended = false;
    while (!ended && (got = std::fread(block, 1, sizeof block, f)) > 0) {
        if (const void* ctrlZ = std::memchr(block, 0x1A, got)) {
            got = static_cast<size_t>(static_cast<const char*>(ctrlZ) - block);
            ended = true;
        }
        const char* p = block;
        const char* end = block + got;
        while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) !=
               nullptr) {
            ++lines;
            ++p;
        }
    }
    std::fclose(f);
    return lines;
}

}  // namespace readerbench
