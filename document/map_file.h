#pragma once

#include <cstdint>

#include "document/board.h"
#include "document/cell.h"
#include "document/host.h"
#include "document/map_format.h"

// The document record: where the current map lives and the cells of the last
// file read. The bytes of the file are document/map_format.h's business.
class MapFile {
public:
    char path[kPathSize];
    char title[kPathSize];
    int32_t rowCount;
    Cell cells[kSlotCount];

    MapFile();

    // The Open and Save As dialogs (shell/file_dialogs_win32.cpp). `path` and
    // `title` change only when the user confirms.
    bool chooseOpen(WindowHandle owner);
    bool chooseSave(WindowHandle owner);

    // Reads `path`. On any fault shows the load message and leaves `rowCount`
    // and `cells` as they were.
    bool load();
    // Writes n cells to `path` (through a link, to the file it names) by way
    // of a temporary file beside it that is then renamed onto it, so the file
    // always holds the old map or the new one, whole, and a failed save
    // leaves the old one untouched. Shows the save message on failure.
    bool save(const Cell* source, int32_t n);
};

extern MapFile mapFile;
