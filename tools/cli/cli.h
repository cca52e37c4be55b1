#pragma once

// What tilvane-check and tilvane-render say alike: the exit statuses, the
// usage error, the words for a file that cannot be opened, is a folder or is
// a pattern that matches nothing, and the line that tells why a map is
// refused. One wording for both, program name first, so a script that reads
// one program's messages reads the other's.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "document/map_format.h"
#include "tools/cli/cli_system.h"

// A number's macro as the text of a string literal, for help texts that say
// a limit (TILVANE_SLOT_COUNT, TILVANE_MAX_SCALE) without writing it again.
#define TILVANE_TEXT_OF(x) #x
#define TILVANE_NUMBER_TEXT(x) TILVANE_TEXT_OF(x)

// The --help line's Windows spelling, which the Linux build's usage (and so
// its manual page) leaves out.
#ifdef _WIN32
#define TILVANE_WINDOWS_HELP " (also /?)"
#else
#define TILVANE_WINDOWS_HELP ""
#endif

namespace cli {

// The tool itself, defined by each program and called by tools/cli/tool_main.cpp
// with its arguments in UTF-8: its exit status.
int runTool(int argc, char** argv);

// Exit statuses: 0 all went as asked, 1 a map was refused (or, for a
// comparison, the maps differ; for the checker, with --strict, warned of),
// 2 trouble: a usage error, a file that cannot be read or written, no way to
// draw.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitTrouble = 2;

// The larger of two statuses: a run over many files ends with its worst.
inline int worseStatus(int a, int b) { return a > b ? a : b; }

// A program as its messages name it, and its usage, which a usage error
// shows where nobody can type --help.
struct Tool {
    const char* name;
    const char* usage;
};

// "PROGRAM: PROBLEM" on stderr, then "try 'PROGRAM --help'"; alone on a
// console window of its own (a double-click, files dropped on the program)
// the usage itself instead. Returns kExitTrouble.
int usageError(const Tool& tool, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The usage error for what getopt_long returned as ':' (a value missing) or
// '?' (anything else it did not take), with opterr 0 and ':' first in its
// short options; `previous` is optind before the call.
int optionError(const Tool& tool, int c, char** argv, int previous);

// Why a file could not be taken.
enum class Trouble : uint8_t {
    CannotOpen,      // with errno
    Folder,          // the name is a folder's
    NoMatch,         // a pattern matched no file (the name is the pattern)
    CannotRead,      // with errno
    CannotReadRest,  // loads, but what follows its pairs is unknown; with errno
    CannotWrite,     // an output; with errno or the system's reason
};

// The FILE argument that names standard input, and the name messages give
// it, as gcc does: a name no path is likely to have, and that says what it is.
constexpr char kStandardInputArgument[] = "-";
constexpr char kStandardInputName[] = "<stdin>";

inline bool isStandardInput(const char* argument) {
    return argument[0] == '-' && argument[1] == '\0';
}

// Whether standard input is among `count` FILE arguments more than once:
// its bytes can be read only once, so a second reading would find only its
// end. kStandardInputTwice says so as a usage error.
bool namesStandardInputTwice(char* const* arguments, int count);
constexpr char kStandardInputTwice[] = "only one map can come from standard input";

// `argument` as messages and reports name it.
inline const char* shownName(const char* argument) {
    return isStandardInput(argument) ? kStandardInputName : argument;
}

// Opens a FILE argument for reading in binary: standard input for "-", any
// other name through openForReading. nullptr with `error` when it cannot.
std::FILE* openArgument(const char* argument, int& error);
// Closes what openArgument opened; standard input stays open.
void closeArgument(std::FILE* stream);

// What failing to open a file is, by the errno openForReading gave.
inline Trouble openingTrouble(int error) {
    return error == EISDIR ? Trouble::Folder : Trouble::CannotOpen;
}

// The one wording of a trouble, into `text` (`size` bytes, always
// NUL-terminated). With a `name`, the name is part of the sentence
// ("cannot open `NAME`: REASON"), as stderr tells it; with nullptr it is
// not ("cannot open: REASON"), for a report that carries the name apart.
// `reason`: the system's words, for the troubles that have them.
void describeTrouble(Trouble what, const char* name, const char* reason, char* text, size_t size);

// The trouble on stderr: "PROGRAM: " and its sentence with the name.
void tellTrouble(const char* program, const char* name, Trouble what, int error);
void tellTrouble(const char* program, const char* name, Trouble what, const char* reason);

// Whether a Windows user asked for the usage as Windows programs are asked,
// with /? among the options.
bool asksForWindowsHelp(int argc, char** argv);

// Why `name` was refused as the editor reads it: "NAME:LINE: REASON".
void printRefusal(std::FILE* out, const char* name, int64_t line, const char* reason);
// The same with the sentence of mapformat::describe. A read error is
// trouble, not a refusal: see tellTrouble.
void printRefusal(std::FILE* out, const char* name, const mapformat::Verdict& verdict);

// A map as the editor holds it after loading it.
struct LoadedMap {
    int32_t n = 0;
    Cell cells[kSlotCount];
};

// Reads the argument `name` ("-": standard input) through the editor's
// reader: kExitOk, or kExitRefused with the refusal told, or kExitTrouble
// with the trouble told when it cannot be opened or read.
int loadMap(const char* program, const char* name, LoadedMap& map);

// Whether everything written to stdout reached it; if not, says so on stderr
// as "PROGRAM: cannot write the report: ...".
bool flushedStdout(const char* program);

// `text` on stdout, for --help: kExitOk, or kExitTrouble if it did not reach
// stdout.
int printAndStop(const char* program, const char* text);

// --version: the program's name and version, then, each a paragraph of its
// own (help2man makes them the manual page's COPYRIGHT), the copyright, the
// licence and where faults are reported. As printAndStop.
int printVersion(const Tool& tool);

}  // namespace cli
