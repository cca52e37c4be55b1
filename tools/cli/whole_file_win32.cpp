// Windows: a numbered temporary file beside the target, named as the
// editor's saves name theirs, flushed with _commit, then MoveFileExW, which
// replaces the target in one rename. The names are UTF-8 (the program's
// arguments, cli::utf8Arguments) and reach the system as UTF-16, so any name
// the file system holds is written to.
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

}  // namespace

bool followLinks(const char* name, char* path, size_t size, char* why, size_t whySize) {
    static wchar_t wide[kWideNameSize];
    if (std::strlen(name) >= size) return failed("name too long", why, whySize);
    std::strcpy(path, name);
    const FinalPathFunction finalPath = finalPathFunction();
    if (finalPath == nullptr) return true;
    if (!cli::wideName(path, wide, kWideNameSize)) return failed("name too long", why, whySize);
    const HANDLE handle = CreateFileW(wide, 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Nothing opens there: the name is its own file.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
               failed("it cannot be looked at", why, whySize);
    }
    // Only a regular file is followed to its own path: a folder or a device
    // is never written, and is told by the name given.
    BY_HANDLE_FILE_INFORMATION information;
    const bool file = GetFileType(handle) == FILE_TYPE_DISK &&
                      GetFileInformationByHandle(handle, &information) &&
                      !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    const bool known = !file || finalPathOf(handle, finalPath, path, size);
    CloseHandle(handle);
    return known || failed("the file it names cannot be told", why, whySize);
}

namespace {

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
    if (!MoveFileExW(wideTemp, widePath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        placeError = GetLastError();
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
    const Placed placed = writeAt(path, bytes, size, why, whySize);
    return placed == Placed::done;
}
