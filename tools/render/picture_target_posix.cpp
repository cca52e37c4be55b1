/*
 * Answers questions about file names by asking the system, not by comparing spellings: links are
 * followed first, then stat supplies the device and inode that identify a file or its folder.
 * Lookups that can fail return false, and those given a `why` buffer put the system's error text
 * there. Nothing is kept between calls.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "document/temp_path.h"
#include "tools/cli/cli_system.h"
#include "tools/cli/whole_file.h"
#include "tools/render/picture_target.h"

namespace {

bool failed(int error, char* why, size_t whySize) {
    std::snprintf(why, whySize, "%s", std::strerror(error));
    return false;
}

FileKey keyOf(const struct stat& status) {
    FileKey key;
    key.volume = static_cast<uint64_t>(status.st_dev);
    key.index = static_cast<uint64_t>(status.st_ino);
    return key;
}

}  // namespace

bool findPictureTarget(const char* name, char* path, size_t size, PictureTarget& target, char* why,
                       size_t whySize) {
    target = PictureTarget();
    if (!followLinks(name, path, size, why, whySize)) return false;
    struct stat status;
    // If stat fails, the kind stays Free from the reset above.
    if (stat(path, &status) == 0) {
        target.file = keyOf(status);
        target.kind = S_ISREG(status.st_mode)   ? TargetKind::File
                      : S_ISDIR(status.st_mode) ? TargetKind::Folder
                                                : TargetKind::Other;
    }
    // The folder keeps its trailing separator: "/a.png" gives 1 and "/", which would otherwise
    // become an empty name.
    const size_t at = fileNameStart(path, cli::kNameSeparators);
    char folder[4096];
    if (at == 0) {
        std::strcpy(folder, ".");
    } else if (at < sizeof folder) {
        std::memcpy(folder, path, at);
        folder[at] = '\0';
    } else {
        // Too long for the buffer with its NUL: still a success, but folderKnown stays false.
        return true;
    }
    if (stat(folder, &status) == 0 && S_ISDIR(status.st_mode)) {
        target.folderKnown = true;
        target.folder = keyOf(status);
    }
    return true;
}

bool fileKeyOf(const char* name, FileKey& key) {
    struct stat status;
    if (stat(name, &status) != 0) return false;
    key = keyOf(status);
    return true;
}

bool sameNameInFolder(const char* a, size_t aLength, const char* b, size_t bLength) {
    return aLength == bLength && std::memcmp(a, b, aLength) == 0;
}

uint64_t nameKey(const char* name, size_t length) {
    // FNV-1a.
    uint64_t key = 14695981039346656037u;
    // The cast stops bytes above 0x7F from sign-extending into the key's upper bits where char is
    // signed.
    for (size_t i = 0; i < length; ++i)
        key = (key ^ static_cast<uint8_t>(name[i])) * 1099511628211u;
    return key;
}

bool makeFolder(const char* name, char* why, size_t whySize) {
    struct stat status;
    if (stat(name, &status) == 0) return S_ISDIR(status.st_mode) || failed(ENOTDIR, why, whySize);
    // EEXIST means the name appeared after the stat, so it counts as made.
    if (mkdir(name, 0777) != 0 && errno != EEXIST) return failed(errno, why, whySize);
    return true;
}

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

bool writeStandardOutput(const void* bytes, size_t size) {
    // fwrite may only fill the buffer; the flush brings out a late error such as a full disk.
    return std::fwrite(bytes, 1, size, stdout) == size && std::fflush(stdout) == 0;
}
