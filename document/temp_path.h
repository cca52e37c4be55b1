#pragma once

#include <cstdint>

#include "document/host.h"

// A save writes the new map into a temporary file beside its target and then
// renames it onto the target. The temporary file is named after the target,
// so a user who finds one left by a save that never finished (the program
// was killed) can tell whose it is: "a.smp" is saved through "a.smp~0000.tmp",
// then "a.smp~0001.tmp" if that name is taken, and so on.
constexpr uint32_t kTempNames = 0x10000;

// The temporary file's name for `target` with the given number (taken modulo
// kTempNames), written to `tempPath` (kPathSize bytes), within the path limit
// the platform's calls take: where the whole name would not fit, the
// target's file name is cut short to make room. False, with `tempPath` empty,
// when not even one character of the file name fits beside the folder.
bool tempPathFor(const char* target, uint32_t number, char* tempPath);
