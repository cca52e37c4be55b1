#pragma once

#include <cstdint>
#include <cstdio>

#include "document/cell.h"
#include "document/host.h"

// The document record: where the current map lives and the cells of the last
// file read.
//
// A map file is text. Written:   "ROWS n" CR LF, CR LF, then n lines "x y" CR LF,
// one per slot in slot order (freed slots as -1 -1).
// Read: lines end in CR LF or LF; 0x1A ends the file; lines that are empty or
// begin with '#' are skipped anywhere; the first other line must be the count
// line, and each of the next n such lines must begin with two integers.
class MapFile {
public:
    static constexpr int32_t kMaxCells = 400;
    static constexpr int kLineSize = 100;

    char path[kPathSize];
    char title[kPathSize];
    int32_t rowCount;
    Cell cells[kMaxCells];

    MapFile();

    // The Open and Save As dialogs (shell/file_dialogs_win32.cpp). `path` and
    // `title` change only when the user confirms.
    bool chooseOpen(WindowHandle owner);
    bool chooseSave(WindowHandle owner);

    // Reads `path`. On any fault shows the load message and leaves `rowCount`
    // and `cells` as they were.
    bool load();
    // Writes n cells to `path` through a temporary file beside it, so a failed
    // save leaves the old file untouched. Shows the save message on failure.
    bool save(const Cell* source, int32_t n);

    // Reads the next line that is neither empty nor a comment into `buffer`;
    // false at the end of the file.
    static bool readSignificantLine(FILE* stream, char (&buffer)[kLineSize]);
};

// Byte-level rules of the format, apart so they can be tested and fuzzed
// without a file.
namespace mapformat {

// Reads one line the way a 100-byte text-mode fgets would: at most 99
// characters, CR LF taken as LF, 0x1A as the end of the file. False at the end.
bool readLine(FILE* stream, char (&buffer)[MapFile::kLineSize]);

// "ROWS" at the very start, optional white space, a signed decimal that fits
// 32 bits; the rest of the line is ignored.
bool scanCountLine(const char* line, int32_t& n);
// Two signed decimals, each after optional white space; the rest is ignored.
bool scanPairLine(const char* line, Cell& cell);

// Reads a whole map from `stream` with the rules above; what load() and the
// fuzzer share. `n` and `out` change only on success.
bool parse(FILE* stream, int32_t& n, Cell (&out)[MapFile::kMaxCells]);

// Formats the file's bytes into `stream`; false if any write fails.
bool write(FILE* stream, const Cell* source, int32_t n);

}  // namespace mapformat

extern MapFile mapFile;
