// The platform services the portable core asks for, with the Windows API.
#include <windows.h>
#include <io.h>
#include <share.h>

#include <cstdio>
#include <cstring>

#include "document/host.h"
#include "shell/error_box.h"

void showFileWarning(const char* text) { showErrorBox(nullptr, text, MB_ICONWARNING); }

std::FILE* openForReading(const char* path) { return _fsopen(path, "rb", _SH_DENYWR); }

std::FILE* createTempFileBeside(const char* target, char* tempPath) {
    // The temporary file lives in the target's folder so the final replace is
    // a rename on one volume.
    char folder[kPathSize];
    std::strncpy(folder, target, sizeof folder - 1);
    folder[sizeof folder - 1] = '\0';
    char* lastSeparator = std::strrchr(folder, '\\');
    char* lastSlash = std::strrchr(folder, '/');
    if (lastSlash != nullptr && (lastSeparator == nullptr || lastSlash > lastSeparator)) {
        lastSeparator = lastSlash;
    }
    if (lastSeparator == nullptr) {
        std::strcpy(folder, ".");
    } else {
        lastSeparator[1] = '\0';
    }
    if (GetTempFileNameA(folder, "tvn", 0, tempPath) == 0) return nullptr;
    std::FILE* stream = _fsopen(tempPath, "wb", _SH_DENYRW);
    if (stream == nullptr) DeleteFileA(tempPath);
    return stream;
}

bool commitToDisk(std::FILE* stream) { return _commit(_fileno(stream)) == 0; }

bool replaceWithTempFile(const char* tempPath, const char* target) {
    const DWORD attributes = GetFileAttributesA(target);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return MoveFileExA(tempPath, target, MOVEFILE_WRITE_THROUGH) != 0;
    }
    // A read-only file or a folder is not ours to replace.
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return false;
    // NOTE: Wine's ReplaceFileA first moves the target aside into an "rfXXXX.tmp"
    // it makes beside it, and leaves that file behind when the move fails, as
    // it does when another program holds the target open. So a target that
    // cannot be moved now (opened for deletion, sharing everything) is refused
    // here, before ReplaceFileA makes that file.
    HANDLE probe = CreateFileA(target, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return false;
    CloseHandle(probe);
    // Keeps the old file's attributes and security on the new one.
    return ReplaceFileA(target, tempPath, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                        nullptr) != 0;
}
