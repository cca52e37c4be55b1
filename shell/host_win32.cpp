// The platform services the portable core asks for, with the Windows API.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "document/host.h"
#include "shell/error_box.h"

void showFileWarning(const char* text) { showErrorBox(nullptr, text, MB_ICONWARNING); }

std::FILE* openForReading(const char* path) { return _fsopen(path, "rb", _SH_DENYWR); }

namespace {

using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);

// NOTE: GetFinalPathNameByHandleA came with Windows Vista, which also brought
// links to files; a system without it has no such link to follow.
FinalPathFunction finalPathFunction() {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC found =
        kernel != nullptr ? GetProcAddress(kernel, "GetFinalPathNameByHandleA") : nullptr;
    return reinterpret_cast<FinalPathFunction>(reinterpret_cast<void (*)()>(found));
}

bool copyPath(const char* path, char* finalPath) {
    if (std::strlen(path) >= static_cast<std::size_t>(kPathSize)) return false;
    std::strcpy(finalPath, path);
    return true;
}

bool sameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first;
    BY_HANDLE_FILE_INFORMATION second;
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// The DOS path of the file `file` is open on, through every link, into `out`
// (kPathSize bytes).
bool finalPathOf(HANDLE file, FinalPathFunction finalPath, char* out) {
    char found[kPathSize + 8];
    const DWORD length =
        finalPath(file, found, sizeof found, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= sizeof found) return false;
    // "\\?\C:\..." for a drive, "\\?\UNC\server\share\..." for a share.
    const char* rest = found;
    char* to = out;
    if (std::strncmp(found, "\\\\?\\UNC\\", 8) == 0) {
        rest = found + 8;
        *to++ = '\\';
        *to++ = '\\';
    } else if (std::strncmp(found, "\\\\?\\", 4) == 0) {
        rest = found + 4;
    }
    const std::size_t restLength = std::strlen(rest);
    if (static_cast<std::size_t>(to - out) + restLength >= static_cast<std::size_t>(kPathSize))
        return false;
    std::memcpy(to, rest, restLength + 1);
    return true;
}

}  // namespace

bool resolveSaveTarget(const char* path, char* finalPath) {
    const FinalPathFunction finalPathName = finalPathFunction();
    if (finalPathName == nullptr) return copyPath(path, finalPath);
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A file that is not there yet is made where it is named. One that
        // cannot even be opened to look at it (a link in a loop, say) is not
        // saved over.
        const DWORD error = GetLastError();
        return (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) &&
               copyPath(path, finalPath);
    }
    bool known = finalPathOf(file, finalPathName, finalPath);
    if (known) {
        // The name found must be the file's own entry, not a link to it: the
        // rename would replace a link and leave the file it names as it was.
        HANDLE entry =
            CreateFileA(finalPath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        known = entry != INVALID_HANDLE_VALUE && sameFile(file, entry);
        if (entry != INVALID_HANDLE_VALUE) CloseHandle(entry);
    }
    CloseHandle(file);
    return known;
}

std::FILE* createNewFile(const char* path, bool& taken) {
    const int fd =
        _sopen(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _SH_DENYRW, _S_IREAD | _S_IWRITE);
    taken = fd < 0 && errno == EEXIST;
    if (fd < 0) return nullptr;
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        _close(fd);
        DeleteFileA(path);
    }
    return stream;
}

bool commitToDisk(std::FILE* stream) { return _commit(_fileno(stream)) == 0; }

bool replaceWithTempFile(const char* tempPath, const char* target) {
    const DWORD attributes = GetFileAttributesA(target);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        // A read-only file or a folder is not ours to replace.
        if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return false;
        // The new file takes the old one's attributes, as ReplaceFileA would
        // give it. What ReplaceFileA keeps beyond them is given up for a
        // replace that is one step: the old file's own security descriptor
        // (the new one inherits the folder's), its other streams, and its
        // identity, so a second hard link to the old file keeps the old map.
        // NOTE: Wine's ReplaceFileA moves the target aside, deletes it, then
        // renames the new file in, so for a moment the map's name points at
        // nothing; MoveFileExA below is one rename(2) there, and one
        // replacing rename on NTFS.
        const DWORD kept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if (attributes & kept) SetFileAttributesA(tempPath, attributes & kept);
    }
    return MoveFileExA(tempPath, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
