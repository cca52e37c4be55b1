#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwctype>

#include "document/temp_path.h"
#include "tools/cli/cli_system.h"

namespace cli {

namespace {

// `text` (UTF-8, `length` bytes or -1 up to its NUL) as UTF-16 into `wide`;
// false if it does not fit.
bool toWide(const char* text, int length, wchar_t* wide, int size) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, length, wide, size - 1);
    if (n <= 0 && length != 0) return false;
    wide[n] = L'\0';
    return true;
}

bool toUtf8(const wchar_t* wide, char* text, size_t size) {
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, static_cast<int>(size), nullptr, nullptr);
    if (n <= 0) text[0] = '\0';
    return n > 0;
}

// Whether `name` matches `pattern` (* any run, ? one character), without
// regard to case, as the file system compares names.
bool matches(const wchar_t* pattern, const wchar_t* name) {
    const wchar_t* star = nullptr;
    const wchar_t* afterStar = nullptr;
    while (*name != L'\0') {
        if (*pattern == L'*') {
            star = pattern++;
            afterStar = name;
        } else if (*pattern == L'?' || std::towupper(*pattern) == std::towupper(*name)) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            pattern = star + 1;
            name = ++afterStar;
        } else {
            return false;
        }
    }
    while (*pattern == L'*') ++pattern;
    return *pattern == L'\0';
}

}  // namespace

char** utf8Arguments(int argc, wchar_t** argv) {
    // The whole command line is at most kWideNameSize units, each at most 3
    // bytes.
    static char storage[3 * kWideNameSize + kWideNameSize];
    static char* pointers[kWideNameSize / 2 + 2];
    size_t used = 0;
    int i = 0;
    for (; i < argc && i < kWideNameSize / 2; ++i) {
        pointers[i] = storage + used;
        // NOTE: a lone surrogate, which NTFS allows in a name, becomes
        // U+FFFD; such a file then cannot be opened by its name.
        toUtf8(argv[i], storage + used, sizeof storage - used);
        used += std::strlen(storage + used) + 1;
    }
    pointers[i] = nullptr;
    return pointers;
}

bool wideName(const char* name, wchar_t* wide, int size) { return toWide(name, -1, wide, size); }

std::FILE* openForReading(const char* name, int& error) {
    static wchar_t wide[kWideNameSize];
    if (!toWide(name, -1, wide, kWideNameSize)) {
        error = ENAMETOOLONG;
        return nullptr;
    }
    // NOTE: _wfopen of a folder fails with EACCES, which reads as a
    // permission the user lacks.
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = EISDIR;
        return nullptr;
    }
    std::FILE* stream = _wfopen(wide, L"rb");
    if (stream == nullptr) error = errno;
    return stream;
}

Matches::Matches(const char* argument) : argument_(argument) {
    name_[0] = '\0';
    folderLength_ = fileNameStart(argument, kNameSeparators);
    pattern_ = std::strpbrk(argument + folderLength_, "*?") != nullptr;
}

Matches::~Matches() {
    if (search_ != nullptr) FindClose(search_);
}

bool Matches::next(const char*& name) {
    if (done_) return false;
    if (!pattern_) {
        done_ = true;
        ++count_;
        name = argument_;
        return true;
    }
    static wchar_t lastPart[kWideNameSize];
    WIN32_FIND_DATAW found;
    for (;;) {
        if (search_ == nullptr) {
            static wchar_t wide[kWideNameSize];
            if (!toWide(argument_, -1, wide, kWideNameSize) ||
                !toWide(argument_ + folderLength_, -1, lastPart, kWideNameSize)) {
                done_ = true;
                return false;
            }
            const HANDLE search = FindFirstFileW(wide, &found);
            if (search == INVALID_HANDLE_VALUE) {
                done_ = true;
                return false;
            }
            search_ = search;
        } else if (!FindNextFileW(search_, &found)) {
            done_ = true;
            return false;
        }
        // NOTE: the system also matches a pattern against each file's short
        // 8.3 name, so "*.smp" finds "a.smpx" (short name A~1.SMP); the long
        // name must match as well.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            !matches(lastPart, found.cFileName)) {
            continue;
        }
        std::memcpy(name_, argument_, folderLength_);
        if (!toUtf8(found.cFileName, name_ + folderLength_, sizeof name_ - folderLength_)) continue;
        ++count_;
        name = name_;
        return true;
    }
}

bool writeToStream(std::FILE* stream, const char* text, size_t length) {
    const HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        // A file or a pipe gets the UTF-8 bytes, as a script reading them
        // expects.
        return std::fwrite(text, 1, length, stream) == length;
    }
    // NOTE: the console's code page cannot hold every name (the ANSI and
    // OEM ones hold one script or two), and msvcrt writes bytes in it; the
    // console's wide API shows any character its font has.
    std::fflush(stream);
    static wchar_t wide[kNameSize + 1024];
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide,
                                      static_cast<int>(sizeof wide / sizeof wide[0]));
    if (n <= 0 && length > 0) {
        errno = EILSEQ;
        return false;
    }
    for (int at = 0; at < n;) {
        DWORD written = 0;
        if (!WriteConsoleW(handle, wide + at, static_cast<DWORD>(n - at), &written, nullptr) ||
            written == 0) {
            errno = EIO;
            return false;
        }
        at += static_cast<int>(written);
    }
    return true;
}

}  // namespace cli
