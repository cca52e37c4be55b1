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
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "document/host.h"
#include "document/temp_path.h"
#include "tools/cli/cli_system.h"

namespace {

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

using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// The file `widePath` (UTF-16 of `path`) names through every link, as UTF-8
// into `target` (kPathSize bytes): the rename then replaces that file and
// the link stays a link, as the editor's save does (shell/host_win32.cpp).
// A name that opens nothing yet is its own file.
bool followLinks(const wchar_t* widePath, const char* path, char* target) {
    // NOTE: GetFinalPathNameByHandleW came with Windows Vista, as did links
    // to files; a system without it has none to follow.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC found =
        kernel != nullptr ? GetProcAddress(kernel, "GetFinalPathNameByHandleW") : nullptr;
    const auto finalPath = reinterpret_cast<FinalPathFunction>(reinterpret_cast<void (*)()>(found));
    HANDLE file =
        finalPath == nullptr
            ? INVALID_HANDLE_VALUE
            : CreateFileW(widePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::snprintf(target, kPathSize, "%s", path) < kPathSize;
    static wchar_t name[kWideNameSize];
    const DWORD length =
        finalPath(file, name, kWideNameSize, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(file);
    if (length == 0 || length >= kWideNameSize) return false;
    // "\\?\C:\..." for a drive, "\\?\UNC\server\share\..." for a share.
    const wchar_t* rest = name;
    const char* prefix = "";
    if (std::wcsncmp(name, L"\\\\?\\UNC\\", 8) == 0) {
        rest = name + 8;
        prefix = "\\\\";
    } else if (std::wcsncmp(name, L"\\\\?\\", 4) == 0) {
        rest = name + 4;
    }
    const int start = static_cast<int>(std::strlen(prefix));
    std::memcpy(target, prefix, static_cast<size_t>(start));
    return WideCharToMultiByte(CP_UTF8, 0, rest, -1, target + start, kPathSize - start, nullptr,
                               nullptr) > 0;
}

}  // namespace

// The temporary name comes from the editor's own tempPathFor, which cuts a
// long name as the tools' names need (isLeadByte in cli_system.cpp).
bool writeWholeFile(const char* name, const void* bytes, size_t size, char* why, size_t whySize) {
    char temp[kPathSize];
    char path[kPathSize];
    static wchar_t wideTemp[kPathSize];
    static wchar_t widePath[kWideNameSize];
    if (!cli::wideName(name, widePath, kWideNameSize)) return failed("name too long", why, whySize);
    if (!followLinks(widePath, name, path))
        return failed("the file it names cannot be told", why, whySize);
    if (!cli::wideName(path, widePath, kWideNameSize)) return failed("name too long", why, whySize);
    int fd = -1;
    for (uint32_t number = GetCurrentProcessId(); fd < 0; ++number) {
        if (!tempPathFor(path, number, temp)) return failed("name too long", why, whySize);
        if (!cli::wideName(temp, wideTemp, kPathSize)) return failed("name too long", why, whySize);
        fd = _wopen(wideTemp, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
        if (fd < 0 && errno != EEXIST) return failed(std::strerror(errno), why, whySize);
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
        return failed(std::strerror(error), why, whySize);
    }
    if (!MoveFileExW(wideTemp, widePath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        char text[256];
        systemMessage(GetLastError(), text, sizeof text);
        DeleteFileW(wideTemp);
        return failed(text, why, whySize);
    }
    return true;
}
