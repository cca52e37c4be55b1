#pragma once

#include <cstdio>

// What the portable core needs from the platform it runs on. The shell defines
// these with the Windows API (shell/host_win32.cpp); the unit tests define them
// with recorders and POSIX calls (tests/support/host_recorder.cpp).

// NOTE: the same incomplete type <windows.h> uses for HWND, so the core can
// name a window without including it.
struct HWND__;
using WindowHandle = HWND__*;

constexpr int kPathSize = 260;

// A modal warning box with no owner, captioned "ERROR".
void showFileWarning(const char* text);

// Opens a map file to read it in binary; other programs may read it meanwhile
// but not write it. Null if it cannot be opened.
std::FILE* openForReading(const char* path);

// Creates a new file in the folder of `target`, writes its path into
// `tempPath` (kPathSize bytes) and returns it open for writing in binary,
// shared with nobody. Null if none could be made.
std::FILE* createTempFileBeside(const char* target, char* tempPath);

// Makes what was written to `stream` reach the disk; false if it cannot.
bool commitToDisk(std::FILE* stream);

// Puts the finished `tempPath` in the place of `target`, whether or not
// `target` exists; on success `tempPath` is gone. On failure both files are
// as they were.
bool replaceWithTempFile(const char* tempPath, const char* target);
