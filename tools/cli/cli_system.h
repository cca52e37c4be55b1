#pragma once

// What a command-line tool needs of the system beyond the C library, the
// same on both builds: its arguments as UTF-8, files opened by such a name,
// the names a FILE argument stands for, and text written so the console
// shows it. Linux already works in bytes and its shell expands wildcards;
// on Windows the names are UTF-16 and the program expands them itself.

#include <cstddef>
#include <cstdio>

#include "document/host.h"
#include "document/temp_path.h"

namespace cli {

// What ends a folder in a name the user gives: on Windows \, / and the
// drive's :, elsewhere /. For fileNameStart (document/temp_path.h).
#ifdef _WIN32
constexpr const char* kNameSeparators = kWindowsSeparators;
#else
constexpr char kNameSeparators[] = "/";
#endif

// The longest name, in UTF-8 bytes, a FILE argument or a match gives.
constexpr size_t kNameSize = 3 * kWideNameSize;

// Opens `name` in binary for reading; nullptr with `error` (an errno value)
// when it cannot. A folder is never opened: it gives EISDIR.
std::FILE* openForReading(const char* name, int& error);

// The files one FILE argument names, in the order the system lists them. On
// Linux, the argument itself. On Windows, an argument with * or ? in its
// last part is a pattern: the files (not folders) it matches, each with the
// argument's folder in front, as typed; any other argument is itself.
class Matches {
public:
    explicit Matches(const char* argument);
    ~Matches();
    Matches(const Matches&) = delete;
    Matches& operator=(const Matches&) = delete;

    // The next name, valid until the next call; false after the last.
    bool next(const char*& name);
    // A pattern that matched no file.
    bool isPatternWithoutMatch() const { return pattern_ && count_ == 0 && done_; }

private:
    const char* argument_;
    void* search_ = nullptr;  // the system's search handle, on Windows
    bool pattern_ = false;
    bool done_ = false;
    int count_ = 0;
    size_t folderLength_ = 0;
    char name_[kNameSize];
};

// Writes UTF-8 `text` to `stream` (stdout or stderr). Where the stream is a
// Windows console, as characters the console shows; everywhere else as the
// bytes they are. What the other stream holds is handed to the system
// first, and what goes to stderr at once, so that the two streams sent to
// one file (`>out 2>&1`) read in the order they were written. False if the
// write failed, with errno set.
bool writeText(std::FILE* stream, const char* text, size_t length);
// Its system's half: the text into the stream, or onto the console.
bool writeToStream(std::FILE* stream, const char* text, size_t length);

#ifdef _WIN32
// The arguments of wmain as UTF-8, in storage of the program's own, and
// argv[argc] null. wchar_t is Windows' UTF-16 unit.
char** utf8Arguments(int argc, wchar_t** argv);

// The system's name, UTF-16, for UTF-8 `name`, into `wide` (`size` units);
// false if it does not fit.
bool wideName(const char* name, wchar_t* wide, int size);
#endif

// printf into writeText. False if the write failed.
bool print(std::FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace cli
