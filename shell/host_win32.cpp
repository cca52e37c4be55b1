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
#include "document/temp_path.h"
#include "shell/error_box.h"

bool isLeadByte(char c) { return IsDBCSLeadByte(static_cast<BYTE>(c)) != 0; }

void showFileWarning(const char* text) { showErrorBox(nullptr, text, MB_ICONWARNING); }

std::FILE* openForReading(const char* path) { return _fsopen(path, "rb", _SH_DENYWR); }

namespace {

using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPSTR, DWORD, DWORD);
// SetFileInformationByHandle, whose class and record are named here since
// the headers show them only to programs that need Windows Vista.
using DispositionFunction = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
constexpr int kFileDispositionInfo = 4;
struct FileDisposition {
    BOOLEAN deleteFile;
};

template <typename Function>
Function kernelFunction(const char* name) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC found = kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// NOTE: GetFinalPathNameByHandleA came with Windows Vista, which also brought
// links to files; a system without it has no such link to follow.
FinalPathFunction finalPathFunction() {
    // SetFileInformationByHandle came with it: where one is, so is the other.
    return kernelFunction<DispositionFunction>("SetFileInformationByHandle") != nullptr
               ? kernelFunction<FinalPathFunction>("GetFinalPathNameByHandleA")
               : nullptr;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Deletes the file `file` (opened with DELETE access) and closes it.
bool discard(HANDLE file) {
    FileDisposition dispose{TRUE};
    const bool marked = kernelFunction<DispositionFunction>("SetFileInformationByHandle")(
                            file, kFileDispositionInfo, &dispose, sizeof dispose) != 0;
    CloseHandle(file);
    return marked;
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

// A read-only file or a folder is not ours to replace; telling so before
// the temporary file is made leaves nothing behind in a folder where files
// can be made but not removed (Linux's append-only attribute).
bool replaceable(DWORD attributes) {
    return attributes == INVALID_FILE_ATTRIBUTES ||
           !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
}

}  // namespace

bool resolveSaveTarget(const char* path, char* finalPath) {
    const FinalPathFunction finalPathName = finalPathFunction();
    if (finalPathName == nullptr)
        return replaceable(GetFileAttributesA(path)) && copyPath(path, finalPath);
    bool created = false;
    HANDLE file =
        CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // One that cannot even be opened to look at it (a link in a loop,
        // say) is not saved over.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
        // Nothing opens there: the name is free, or it is a link whose file
        // is missing (yet, or any more). Either way a file is made there for
        // a moment and where it lies is asked below, as for any file: a free
        // name is its own; through a link it is the file the map goes to,
        // and the link stays. Where the link's folder is missing too,
        // nothing can be made and the save fails.
        // NOTE: Windows follows a link when it creates a file, exclusively
        // or not. Wine shows no such link to FindFirstFileA or
        // GetFileAttributesA at all, and its exclusive create through one
        // makes the file yet answers ERROR_ALREADY_EXISTS; the file is then
        // opened as made here, since nothing opened at the name a moment ago.
        file = CreateFileA(path, DELETE, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD taken = GetLastError();
            if (taken != ERROR_FILE_EXISTS && taken != ERROR_ALREADY_EXISTS) return false;
            file = CreateFileA(path, DELETE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
            if (file == INVALID_HANDLE_VALUE) return false;
        }
        created = true;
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
    // The rename makes the file the link names; the one made here goes, so
    // a save that fails or is killed leaves the link as it found it.
    if (created) {
        if (!discard(file)) known = false;
    } else {
        CloseHandle(file);
    }
    return known && replaceable(GetFileAttributesA(finalPath));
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

namespace {

// The old file's owner, group and permissions onto the new one, so that a
// map the user locked down stays locked down. Only where they differ from
// those the new file got from its folder: a map that never had its own keeps
// the folder's, and Wine, which makes a file's permissions from its Unix
// mode and back, rewrites no mode it need not (see the README). Where the
// owner may not be set (another user's file), the permissions alone; where
// neither can be read or set, the new file keeps what it was made with and
// the save goes on.
void copySecurity(const char* from, const char* to) {
    alignas(8) static char old[8192];
    alignas(8) static char made[8192];
    const SECURITY_INFORMATION all =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD oldSize = 0;
    DWORD madeSize = 0;
    if (!GetFileSecurityA(from, all, old, sizeof old, &oldSize)) return;
    if (GetFileSecurityA(to, all, made, sizeof made, &madeSize) &&
        GetSecurityDescriptorLength(old) == GetSecurityDescriptorLength(made) &&
        std::memcmp(old, made, GetSecurityDescriptorLength(old)) == 0)
        return;
    if (SetFileSecurityA(to, all, old)) return;
    SetFileSecurityA(to, DACL_SECURITY_INFORMATION, old);
}

// NOTE: a replacing rename is on the disk only once the folder that holds
// the names is; NTFS writes it through with MOVEFILE_WRITE_THROUGH, Wine
// ignores that flag but turns a flush of the folder into an fsync of it. The
// map is saved whether or not this works: the rename has been done.
void flushFolderOf(const char* path) {
    char folder[kPathSize];
    std::strcpy(folder, path);
    // The length of the folder with its last separator.
    const std::size_t cut = fileNameStart(folder);
    if (cut == 0) {
        std::strcpy(folder, ".");
    } else {
        // A root keeps its separator (C:\ or \ alone), a drive its colon.
        const bool root = cut == 1 || folder[cut - 1] == ':' || (cut == 3 && folder[1] == ':');
        folder[root ? cut : cut - 1] = '\0';
    }
    HANDLE handle = CreateFileA(folder, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    FlushFileBuffers(handle);
    CloseHandle(handle);
}

}  // namespace

bool replaceWithTempFile(const char* tempPath, const char* target) {
    const DWORD attributes = GetFileAttributesA(target);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!replaceable(attributes)) return false;
        // The new file takes the old one's attributes and security, as
        // ReplaceFileA would give it. What ReplaceFileA keeps beyond them is
        // given up for a replace that is one step: the old file's other
        // streams and its identity, so a second hard link to the old file
        // keeps the old map.
        // NOTE: Wine's ReplaceFileA moves the target aside, deletes it, then
        // renames the new file in, so for a moment the map's name points at
        // nothing; MoveFileExA below is one rename(2) there, and one
        // replacing rename on NTFS.
        const DWORD kept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if (attributes & kept) SetFileAttributesA(tempPath, attributes & kept);
        copySecurity(target, tempPath);
    }
    if (!MoveFileExA(tempPath, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return false;
    flushFolderOf(target);
    return true;
}
