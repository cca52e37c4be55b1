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
// The longest name the system's wide (UTF-16) calls take, in units: 32767
// and the NUL. The tools' names, and the Open dialog's answer, go that far.
constexpr int kWideNameSize = 32768;

// Whether `c` is the first of the two bytes of a character in the code page
// paths are in (a double-byte one such as 932, whose second byte may be
// anything at all, the backslash included).
bool isLeadByte(char c);

// A modal warning box with no owner, captioned "ERROR".
void showFileWarning(const char* text);

// Opens a map file to read it in binary; other programs may read it meanwhile
// but not write it. Null if it cannot be opened.
std::FILE* openForReading(const char* path);

// The file a save of `path` must replace, written into `finalPath` (kPathSize
// bytes): `path` itself, or, where `path` is a link, the file it names, so
// that the link stays a link and the file behind it gets the new map. A
// `path` that does not exist yet is its own target. False if the file behind
// `path` cannot be told for certain.
bool resolveSaveTarget(const char* path, char* finalPath);

// Creates the file `path`, which must not exist yet, and returns it open for
// writing in binary, shared with nobody. Null if it cannot; `taken` then says
// whether that was because a file of that name is already there.
std::FILE* createNewFile(const char* path, bool& taken);

// Makes what was written to `stream` reach the disk; false if it cannot.
bool commitToDisk(std::FILE* stream);

// Puts the finished `tempPath`, in the same folder, in the place of `target`
// in one step, whether or not `target` exists, so that no instant sees
// `target` missing or half written; on success `tempPath` is gone. On failure
// both files are as they were.
bool replaceWithTempFile(const char* tempPath, const char* target);
