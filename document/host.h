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
// `path` where no file is yet is its own target (on Windows, a link to a
// missing file names its target). False if the file behind `path` cannot be
// told for certain, or is one the user may not write.
bool resolveSaveTarget(const char* path, char* finalPath);

// What createNewFile made of its name.
enum class NewFile {
    made,
    taken,        // a file of that name is there already
    nameTooLong,  // the file system's limit on one name is passed
    failed,
};

// Creates the file `path`, which must not exist yet, and returns it open for
// writing in binary, shared with nobody, with from its first instant the
// security the map at `like` has (a new map's own where `like` is missing),
// so that nobody may read it who may not read the map. Null if it cannot,
// `outcome` saying why. The file is the save's own until replaceWithTempFile
// puts it in place or discardNewFile removes it.
std::FILE* createNewFile(const char* path, const char* like, NewFile& outcome);

// Removes the file createNewFile made last, known by its handle, after its
// stream has been closed; nothing if it is no longer the save's own.
void discardNewFile();

// Makes what was written to `stream` reach the disk; false if it cannot.
bool commitToDisk(std::FILE* stream);

// What replaceWithTempFile did.
enum class Placed {
    done,
    failed,
    // `target` looked free, yet something no call shows holds its name: a
    // link to a missing file, under Wine.
    nameHeld,
};

// Puts the finished `tempPath`, in the same folder, in the place of `target`
// in one step, so that no instant sees `target` missing, empty or half
// written: an existing `target` is replaced, a new one appears holding the
// whole map. On success `tempPath` is gone; otherwise both files are as they
// were.
Placed replaceWithTempFile(const char* tempPath, const char* target);

// The file the link at `path` names, where no call shows the link (Wine):
// learnt by making that file for a moment and asking where it lies, then
// removing it. False, with nothing left, where it cannot be told, or where
// another file differs from it only in case.
bool followHiddenLink(const char* path, char* finalPath);
