// Windows: a numbered temporary file beside the target, named as the
// editor's saves name theirs, flushed with _commit, then put in place in one
// step: MoveFileExW, one rename, over a file that is there, and a hard link
// at a free name, which only a free name takes. The names are UTF-8 (the
// program's arguments, cli::utf8Arguments) and reach the system as UTF-16,
// so any name the file system holds is written to.
#include <windows.h>

#include "tools/cli/whole_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "document/host.h"
#include "document/temp_path.h"
#include "tools/cli/cli_system.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool failed(const char* reason, char* why, size_t whySize) {
    std::snprintf(why, whySize, "%s", reason);
    return false;
}

const char* systemMessage(DWORD error, char* text, size_t size) {
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, text, static_cast<DWORD>(size), nullptr);
    if (n == 0) {
        std::snprintf(text, size, "error %lu", static_cast<unsigned long>(error));
        return text;
    }
    // The system's message ends in a line end; the program's line has its own.
    for (DWORD i = n; i > 0 && (text[i - 1] == '\r' || text[i - 1] == '\n' || text[i - 1] == '.');
         --i)
        text[i - 1] = '\0';
    return text;
}

bool failedWith(DWORD error, char* why, size_t whySize) {
    systemMessage(error, why, whySize);
    return false;
}

template <typename Function>
Function kernelFunction(const char* name) {
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC found = kernel != nullptr ? GetProcAddress(kernel, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
// SetFileInformationByHandle, whose class and record are named here since
// the headers show them only to programs that need Windows Vista.
using DispositionFunction = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
constexpr int kFileDispositionInfo = 4;
struct FileDisposition {
    BOOLEAN deleteFile;
};

// NOTE: GetFinalPathNameByHandleW came with Windows Vista, as did links to
// files; a system without it has none to follow.
FinalPathFunction finalPathFunction() {
    return kernelFunction<FinalPathFunction>("GetFinalPathNameByHandleW");
}

// A DOS path from the system, "\\?\C:\..." for a drive or
// "\\?\UNC\server\share\..." for a share, as UTF-8 the way a user writes it
// ("C:\...", "\\server\share\...") into `path` (`size` bytes).
bool userPath(const wchar_t* found, char* path, size_t size) {
    const wchar_t* rest = found;
    size_t at = 0;
    if (std::wcsncmp(found, L"\\\\?\\UNC\\", 8) == 0) {
        rest = found + 8;
        if (size < 3) return false;
        path[at++] = '\\';
        path[at++] = '\\';
    } else if (std::wcsncmp(found, L"\\\\?\\", 4) == 0) {
        rest = found + 4;
    }
    return WideCharToMultiByte(CP_UTF8, 0, rest, -1, path + at, static_cast<int>(size - at),
                               nullptr, nullptr) > 0;
}

// The file `handle` is open on, through every link, into `path`.
bool finalPathOf(HANDLE handle, FinalPathFunction finalPath, char* path, size_t size) {
    static wchar_t found[kWideNameSize];
    const DWORD length =
        finalPath(handle, found, kWideNameSize, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return length != 0 && length < kWideNameSize && userPath(found, path, size);
}

// The reparse data of a symbolic link, as FSCTL_GET_REPARSE_POINT gives it
// (the driver kit's REPARSE_DATA_BUFFER, which the SDK headers lack).
struct SymbolicLinkData {
    DWORD tag;
    WORD dataLength;
    WORD reserved;
    WORD substituteOffset;
    WORD substituteLength;
    WORD printOffset;
    WORD printLength;
    ULONG flags;
    wchar_t names[1];
};
constexpr DWORD kGetReparsePoint = 0x000900A8;
constexpr DWORD kSymbolicLinkTag = 0xA000000C;
constexpr ULONG kRelativeLink = 1;

enum class Link : uint8_t { none, read, unusable };

// Where the link at `path` (`wide` in UTF-16), whose file is missing,
// leads, read from the link itself into `path`: Link::none where `path`
// is no link the system shows, Link::unusable where it names nothing this
// program can write.
Link readLink(const wchar_t* wide, char* path, size_t size) {
    HANDLE link = CreateFileW(wide, 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (link == INVALID_HANDLE_VALUE) return Link::none;
    alignas(8) static char data[16 * 1024];
    DWORD got = 0;
    const bool read =
        DeviceIoControl(link, kGetReparsePoint, nullptr, 0, data, sizeof data, &got, nullptr) != 0;
    CloseHandle(link);
    const auto* symbolic = reinterpret_cast<const SymbolicLinkData*>(data);
    if (!read || symbolic->tag != kSymbolicLinkTag) return Link::unusable;
    static wchar_t target[kWideNameSize];
    const size_t length = symbolic->printLength / sizeof(wchar_t);
    size_t at = 0;
    if (symbolic->flags & kRelativeLink) {
        // Relative to the link's folder.
        const size_t folder = fileNameStart(path, cli::kNameSeparators);
        at = static_cast<size_t>(
            MultiByteToWideChar(CP_UTF8, 0, path, static_cast<int>(folder), target, kWideNameSize));
        if (at == 0 && folder != 0) return Link::unusable;
    }
    if (at + length >= kWideNameSize) return Link::unusable;
    std::memcpy(target + at, symbolic->names + symbolic->printOffset / sizeof(wchar_t),
                length * sizeof(wchar_t));
    target[at + length] = L'\0';
    return userPath(target, path, size) ? Link::read : Link::unusable;
}

// As Windows follows links: at most 63 in a row.
constexpr int kMaxLinks = 63;

}  // namespace

bool followLinks(const char* name, char* path, size_t size, char* why, size_t whySize) {
    static wchar_t wide[kWideNameSize];
    if (std::strlen(name) >= size) return failed("name too long", why, whySize);
    std::strcpy(path, name);
    const FinalPathFunction finalPath = finalPathFunction();
    if (finalPath == nullptr) return true;
    for (int links = 0;; ++links) {
        if (!cli::wideName(path, wide, kWideNameSize)) return failed("name too long", why, whySize);
        const HANDLE handle = CreateFileW(wide, 0, kShareAll, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // Only a regular file is followed to its own path: a folder or a
            // device is never written, and is told by the name given.
            BY_HANDLE_FILE_INFORMATION information;
            const bool file = GetFileType(handle) == FILE_TYPE_DISK &&
                              GetFileInformationByHandle(handle, &information) &&
                              !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
            const bool known = !file || finalPathOf(handle, finalPath, path, size);
            CloseHandle(handle);
            return known || failed("the file it names cannot be told", why, whySize);
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            return failed("it cannot be looked at", why, whySize);
        // Nothing opens there: the name is free, or it is a link whose file
        // is missing (yet, or any more), which names that file itself.
        // NOTE: Wine shows such a link to no call (opening it as a reparse
        // point answers "file not found"); writeWholeFile finds it when the
        // name will not take the new file (followHiddenLink).
        const Link link = readLink(wide, path, size);
        if (link == Link::none) return true;
        if (link == Link::unusable) return failed("the link cannot be followed", why, whySize);
        if (links == kMaxLinks) return failed("too many links in a row", why, whySize);
    }
}

namespace {

// Deletes the file `file` (opened with DELETE access) and closes it.
bool deleteByHandle(HANDLE file) {
    FileDisposition dispose{TRUE};
    const auto setInformation = kernelFunction<DispositionFunction>("SetFileInformationByHandle");
    const bool marked = setInformation != nullptr &&
                        setInformation(file, kFileDispositionInfo, &dispose, sizeof dispose) != 0;
    CloseHandle(file);
    return marked;
}

// Where the link at `path`, which no call shows and which the new file's
// name would not take, leads: the file it names, into `path`.
// NOTE: under Wine the one way to learn that is to make the file through
// the link and ask the file where it lies; it is made empty and removed at
// once, so only a run killed in that instant leaves it. The editor's save
// does the same (shell/host_win32.cpp).
bool followHiddenLink(char* path, size_t size, char* why, size_t whySize) {
    const FinalPathFunction finalPath = finalPathFunction();
    static wchar_t wide[kWideNameSize];
    if (finalPath == nullptr || !cli::wideName(path, wide, kWideNameSize))
        return failedWith(ERROR_ALREADY_EXISTS, why, whySize);
    HANDLE file = CreateFileW(wide, DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failedWith(GetLastError(), why, whySize);
    // NOTE: Wine answers ERROR_ALREADY_EXISTS also for the file it made
    // through such a link (its look-up finds the link's entry); an empty file
    // is then taken as made here, since nothing opened at the name a moment
    // ago. One that holds anything is another program's, and left alone.
    BY_HANDLE_FILE_INFORMATION information;
    if (GetLastError() == ERROR_ALREADY_EXISTS &&
        (!GetFileInformationByHandle(file, &information) || information.nFileSizeLow != 0 ||
         information.nFileSizeHigh != 0)) {
        CloseHandle(file);
        return failedWith(ERROR_ALREADY_EXISTS, why, whySize);
    }
    if (!finalPathOf(file, finalPath, path, size)) {
        deleteByHandle(file);
        return failed("the file its link names cannot be told", why, whySize);
    }
    // NOTE: Linux names files by their bytes, Windows and Wine without
    // regard to case: a link to "B.png" beside a "b.png" leads, for Windows,
    // to a file that exists, which must not be replaced unasked. A pattern
    // (the name's first character a "?", or a "*" for a pair of surrogates)
    // lists every name Wine takes for this one.
    static wchar_t pattern[kWideNameSize];
    static wchar_t own[kWideNameSize];
    int alike = 0;
    if (cli::wideName(path, pattern, kWideNameSize)) {
        const wchar_t* slash = std::wcsrchr(pattern, L'\\');
        wchar_t* first = slash != nullptr ? const_cast<wchar_t*>(slash) + 1 : pattern;
        std::wcscpy(own, first);
        const bool pair = first[0] >= 0xD800 && first[0] < 0xDC00 && first[1] != L'\0';
        first[0] = pair ? L'*' : L'?';
        if (pair) std::wmemmove(first + 1, first + 2, std::wcslen(first + 2) + 1);
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(pattern, &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (lstrcmpiW(found.cFileName, own) == 0) ++alike;
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
    }
    if (!deleteByHandle(file))
        return failed("the file its link names cannot be made", why, whySize);
    if (alike != 1)
        return failed("the file its link names differs from another only in case", why, whySize);
    return true;
}

// Writes the bytes into a temporary file beside `path`, which names no link
// the system shows, and puts it in place.
Placed writeAt(const char* path, const void* bytes, size_t size, char* why, size_t whySize) {
    char temp[kPathSize];
    static wchar_t wideTemp[kPathSize];
    static wchar_t widePath[kWideNameSize];
    if (!cli::wideName(path, widePath, kWideNameSize)) {
        failed("name too long", why, whySize);
        return Placed::failed;
    }
    int fd = -1;
    for (uint32_t number = GetCurrentProcessId(); fd < 0; ++number) {
        if (!tempPathFor(path, number, temp) || !cli::wideName(temp, wideTemp, kPathSize)) {
            failed("name too long", why, whySize);
            return Placed::failed;
        }
        fd = _wopen(wideTemp, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST) {
            failed(std::strerror(errno), why, whySize);
            return Placed::failed;
        }
    }
    const char* p = static_cast<const char*>(bytes);
    size_t left = size;
    int error = 0;
    while (left > 0 && error == 0) {
        const unsigned chunk = left > 0x10000000u ? 0x10000000u : static_cast<unsigned>(left);
        const int written = _write(fd, p, chunk);
        if (written < 0) {
            error = errno;
            break;
        }
        p += written;
        left -= static_cast<size_t>(written);
    }
    if (error == 0 && _commit(fd) != 0) error = errno;
    if (_close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        DeleteFileW(wideTemp);
        failed(std::strerror(error), why, whySize);
        return Placed::failed;
    }
    DWORD placeError = ERROR_SUCCESS;
    if (GetFileAttributesW(widePath) != INVALID_FILE_ATTRIBUTES) {
        if (!MoveFileExW(wideTemp, widePath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            placeError = GetLastError();
    } else if (CreateHardLinkW(widePath, wideTemp, nullptr)) {
        // A new name appears holding the whole file: a hard link is made in
        // one step, and only where nothing holds the name. The temporary
        // name then goes.
        DeleteFileW(wideTemp);
        return Placed::done;
    } else {
        // NOTE: Wine answers ERROR_ALREADY_EXISTS for a name that only a
        // link to a missing file holds, which it shows to no other call.
        placeError = GetLastError();
        if (placeError == ERROR_ALREADY_EXISTS || placeError == ERROR_FILE_EXISTS) {
            DeleteFileW(wideTemp);
            return Placed::nameHeld;
        }
        // A file system with no hard links (FAT): a rename that replaces
        // nothing.
        placeError = MoveFileExW(wideTemp, widePath, MOVEFILE_WRITE_THROUGH) ? ERROR_SUCCESS
                                                                             : GetLastError();
    }
    if (placeError == ERROR_SUCCESS) return Placed::done;
    DeleteFileW(wideTemp);
    failedWith(placeError, why, whySize);
    return Placed::failed;
}

}  // namespace

// The temporary name comes from the editor's own tempPathFor, which cuts a
// long name as the tools' names need (isLeadByte in cli_system.cpp).
bool writeWholeFile(const char* name, const void* bytes, size_t size, char* why, size_t whySize) {
    char path[kPathSize];
    if (!followLinks(name, path, sizeof path, why, whySize)) return false;
    Placed placed = writeAt(path, bytes, size, why, whySize);
    // A name that a link no call shows holds is written once more, at the
    // file the link names.
    if (placed == Placed::nameHeld) {
        if (!followHiddenLink(path, sizeof path, why, whySize)) return false;
        placed = writeAt(path, bytes, size, why, whySize);
        if (placed == Placed::nameHeld) return failedWith(ERROR_ALREADY_EXISTS, why, whySize);
    }
    return placed == Placed::done;
}
