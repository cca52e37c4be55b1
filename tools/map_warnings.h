#pragma once

// What the editor loads from a map file without a word but a person may not
// mean: lines it never reads, lines it cuts, text it skips, slots it draws
// where the pointer cannot reach them.

#include <cstdint>
#include <cstdio>

#include "document/cell.h"

// Reads `stream` again from its start, the way the editor read it into the
// `n` cells of `cells`, and writes each warning as "NAME:LINE: warning: ..."
// to `out` (nullptr: counts only). Returns how many there are, or -1 with
// errno set when the stream cannot be read again.
int32_t reportWarnings(const char* name, std::FILE* stream, int32_t n, const Cell* cells,
                       std::FILE* out);
