#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "document/host.h"
#include "document/temp_path.h"
#include "tools/cli/cli_system.h"
#include "tools/cli/whole_file.h"
#include "tools/render/picture_target.h"

namespace {

constexpr int kWideSize = kWideNameSize;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool failed(const char* reason, char* why, size_t whySize) {
    std::snprintf(why, whySize, "%s", reason);
    return false;
}

HANDLE openToLook(const wchar_t* name) {
    return CreateFileW(name, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                       nullptr);
}

bool keyOf(HANDLE handle, FileKey& key, DWORD* attributes = nullptr) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    key.volume = info.dwVolumeSerialNumber;
    key.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    if (attributes != nullptr) *attributes = info.dwFileAttributes;
    return true;
}

bool keyOfName(const wchar_t* name, FileKey& key) {
    const HANDLE handle = openToLook(name);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const bool known = keyOf(handle, key);
    CloseHandle(handle);
    return known;
}

// Whether the system takes `wide` for one of its devices (NUL, CON, COM1,
// ...), which it does in any case, with any extension and whether or not
// the device is there.
// NOTE: GetFullPathNameW makes such a name \\.\DEVICE, the system's own
// rule for them, which has changed between Windows versions; a device
// that is missing cannot be opened to be asked what it is.
bool isDeviceName(const wchar_t* wide) {
    static wchar_t full[kWideSize];
    const DWORD length = GetFullPathNameW(wide, kWideSize, full, nullptr);
    return length > 4 && length < kWideSize && std::wcsncmp(full, L"\\\\.\\", 4) == 0 &&
           std::wcschr(full + 4, L'\\') == nullptr;
}

}  // namespace

bool findPictureTarget(const char* name, char* path, size_t size, PictureTarget& target, char* why,
                       size_t whySize) {
    target = PictureTarget();
    static wchar_t wide[kWideSize];
    // A device is no file to follow, and one that is missing cannot be
    // opened to be asked what it is.
    if (cli::wideName(name, wide, kWideSize) && isDeviceName(wide)) {
        if (std::strlen(name) >= size) return failed("name too long", why, whySize);
        std::strcpy(path, name);
        target.kind = TargetKind::Other;
        return true;
    }
    if (!followLinks(name, path, size, why, whySize)) return false;
    if (!cli::wideName(path, wide, kWideSize)) return failed("name too long", why, whySize);
    const HANDLE handle = openToLook(wide);
    if (handle != INVALID_HANDLE_VALUE) {
        DWORD attributes = 0;
        if (GetFileType(handle) == FILE_TYPE_DISK && keyOf(handle, target.file, &attributes))
            target.kind =
                (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TargetKind::Folder : TargetKind::File;
        else target.kind = TargetKind::Other;
        CloseHandle(handle);
    }
    const size_t at = fileNameStart(path, cli::kNameSeparators);
    static char folder[3 * kWideSize];
    if (at == 0) {
        std::strcpy(folder, ".");
    } else {
        std::memcpy(folder, path, at);
        folder[at] = '\0';
    }
    if (cli::wideName(folder, wide, kWideSize) && keyOfName(wide, target.folder))
        target.folderKnown = true;
    return true;
}

bool fileKeyOf(const char* name, FileKey& key) {
    static wchar_t wide[kWideSize];
    return cli::wideName(name, wide, kWideSize) && keyOfName(wide, key);
}

bool sameNameInFolder(const char* a, size_t aLength, const char* b, size_t bLength) {
    // NOTE: NTFS compares names through its table of upper-case letters, as
    // LCMapStringW's invariant upper case does; msvcrt's towupper knows
    // only ASCII in the C locale.
    static wchar_t wideA[kWideSize];
    static wchar_t wideB[kWideSize];
    const int n = MultiByteToWideChar(CP_UTF8, 0, a, static_cast<int>(aLength), wideA, kWideSize);
    const int m = MultiByteToWideChar(CP_UTF8, 0, b, static_cast<int>(bLength), wideB, kWideSize);
    if (n != m) return false;
    if (n <= 0) return aLength == bLength;
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wideA, n, wideA, n);
    LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wideB, m, wideB, m);
    return std::wmemcmp(wideA, wideB, n) == 0;
}

uint64_t nameKey(const char* name, size_t length) {
    static wchar_t wide[kWideSize];
    const int n = MultiByteToWideChar(CP_UTF8, 0, name, static_cast<int>(length), wide, kWideSize);
    if (n > 0) LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, wide, n, wide, n);
    // FNV-1a over the upper-case UTF-16 units, as sameNameInFolder compares.
    uint64_t key = 14695981039346656037u;
    for (int i = 0; i < n; ++i) key = (key ^ static_cast<uint16_t>(wide[i])) * 1099511628211u;
    return key;
}

bool makeFolder(const char* name, char* why, size_t whySize) {
    static wchar_t wide[kWideSize];
    if (!cli::wideName(name, wide, kWideSize)) return failed("name too long", why, whySize);
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) || failed("Not a directory", why, whySize);
    if (!CreateDirectoryW(wide, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return failed(GetLastError() == ERROR_PATH_NOT_FOUND ? "No such file or directory"
                                                             : "it cannot be made",
                      why, whySize);
    return true;
}

bool standardOutputIsTerminal() {
    // NOTE: msvcrt's _isatty is true for any character device, NUL too;
    // only a console holds a mode.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool writeStandardOutput(const void* bytes, size_t size) {
    // NOTE: msvcrt's stdout is in text mode, which would put a CR before
    // every byte 0x0A of the picture.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
    return std::fwrite(bytes, 1, size, stdout) == size && std::fflush(stdout) == 0;
}
