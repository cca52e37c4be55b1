#pragma once

#include <cstddef>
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

// The short temporary name in `target`'s folder, "~tilvane0000.tmp" and on,
// for a target whose own name leaves no room beside it for the suffix
// within the file system's limit on one name (255 bytes on Linux, which a
// name of 124 two-byte characters nearly fills). False, with `tempPath`
// empty, when it does not fit the path limit.
bool shortTempPathFor(const char* target, uint32_t number, char* tempPath);

// The separators of a Windows path, which the editor's paths are.
constexpr char kWindowsSeparators[] = "\\/:";

// Where the file name in `path` begins: just past its last separator (one of
// `separators`), or 0. Read from the start, since in a double-byte code page
// (932) a backslash may be the second byte of a character, and only a byte
// that begins a character can end the folder.
std::size_t fileNameStart(const char* path, const char* separators = kWindowsSeparators);
