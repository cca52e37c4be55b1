#pragma once

// The picture tilvane-render --diff draws of two maps, for --picture: AFTER's
// board with what it brought over BEFORE marked.

#include "tools/merge/map_merge.h"

// Writes it whole to `path`: cli::kExitOk, or kExitTrouble, told on stderr
// in `program`'s name, when it cannot be drawn or written.
int writeChangePicture(const char* program, const char* path, MapSlots before, MapSlots after);
