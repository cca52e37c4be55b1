#pragma once

// Where a picture goes, as the file system sees its name: through links to
// the file they name, what is there now, and the file and folder it is, so
// that two names of one file are told apart from two files. The platform's
// half: picture_target_posix.cpp, picture_target_win32.cpp.

#include <cstddef>
#include <cstdint>

// A file or folder as the system identifies it: the volume and the file's
// number on it (a device and an inode on Linux).
struct FileKey {
    uint64_t volume = 0;
    uint64_t index = 0;
};

inline bool operator==(const FileKey& a, const FileKey& b) {
    return a.volume == b.volume && a.index == b.index;
}

enum class TargetKind : uint8_t {
    Free,    // nothing there yet
    File,    // a regular file, which the picture replaces
    Folder,  // never replaced
    Other,   // a FIFO, a device, a socket: never replaced
};

struct PictureTarget {
    TargetKind kind = TargetKind::Free;
    FileKey file;  // unless kind is Free
    // The folder the name is in, where that folder exists.
    bool folderKnown = false;
    FileKey folder;
};

// Follows `name` through every link to the name of the file it ends at, or
// would make, into `path` (`size` bytes), as writeWholeFile follows it
// (followLinks), and says what is there. False, with `why` (`whySize`
// bytes), when the links cannot be followed.
bool findPictureTarget(const char* name, char* path, size_t size, PictureTarget& target, char* why,
                       size_t whySize);

// The key of the file `name` names, through links; false when there is none.
bool fileKeyOf(const char* name, FileKey& key);

// Whether two names of files in one folder are one name to the file system:
// byte for byte on Linux, regardless of case on Windows.
bool sameNameInFolder(const char* a, size_t aLength, const char* b, size_t bLength);

// A number that names the file system takes for one share: two names with
// different numbers are two names (sameNameInFolder tells the rest).
uint64_t nameKey(const char* name, size_t length);

// Makes the folder `name` unless it is there; false, with `why`, when it
// cannot be made or the name is taken by something else.
bool makeFolder(const char* name, char* why, size_t whySize);

// Whether standard output is a terminal (on Windows, a console), where the
// bytes of a picture are no use to anyone.
bool standardOutputIsTerminal();

// `size` bytes to standard output as they are (on Windows, in binary).
// False with errno when they did not all get there.
bool writeStandardOutput(const void* bytes, size_t size);
