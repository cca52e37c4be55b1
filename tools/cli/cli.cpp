#include "tools/cli/cli.h"

#include <getopt.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "tilvane_version.h"
#include "tools/cli/console_pause.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

// The licence as each build's user has it: the zip's LICENSE.txt beside the
// exes, or the source tree's LICENSE.
#ifdef _WIN32
#define TILVANE_LICENSE_FILE "LICENSE.txt"
#else
#define TILVANE_LICENSE_FILE "LICENSE in the source"
#endif

namespace cli {

int usageError(const Tool& tool, const char* format, ...) {
    static char line[kNameSize + 256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    print(stderr, "%s: %s\n", tool.name, line);
    // Where nobody can type, a hint to type --help helps nobody.
    if (aloneOnAConsoleWindow()) {
        print(stderr, "\n%s", tool.usage);
    } else {
        print(stderr, "try '%s --help'\n", tool.name);
    }
    return kExitTrouble;
}

int optionError(const Tool& tool, int c, char** argv, int previous) {
    // NOTE: glibc's and MinGW's getopt word their messages differently (and
    // opterr 0 silences both); these are the programs' own, the same on both
    // builds. The argument the option was read from:
    const char* arg = argv[optind > previous ? optind - 1 : previous];
    if (std::strncmp(arg, "--", 2) != 0) {
        // A letter of a cluster ("-qx") is named alone.
        if (c == ':') return usageError(tool, "-%c needs a value", optopt);
        return usageError(tool, "unknown option -%c", optopt);
    }
    const char* equals = std::strchr(arg, '=');
    // NOTE: glibc calls a value given to an option that takes none an
    // unknown option ('?'), MinGW's getopt a missing value (':').
    if (optopt != 0 && equals != nullptr)
        return usageError(tool, "%.*s takes no value", static_cast<int>(equals - arg), arg);
    if (c == ':') return usageError(tool, "%s needs a value", arg);
    return usageError(tool, "unknown option %s", arg);
}

bool namesStandardInputTwice(char* const* arguments, int count) {
    int named = 0;
    for (int i = 0; i < count; ++i) named += isStandardInput(arguments[i]);
    return named > 1;
}

std::FILE* openArgument(const char* argument, int& error) {
    if (!isStandardInput(argument)) return openForReading(argument, error);
#ifdef _WIN32
    // NOTE: msvcrt opens standard input in text mode, which would turn
    // CR LF into LF and stop at 0x1A before the reader sees them; the
    // reader reads every file in binary and does both itself.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return stdin;
}

void closeArgument(std::FILE* stream) {
    if (stream != stdin) std::fclose(stream);
}

void describeTrouble(Trouble what, const char* name, const char* reason, char* text, size_t size) {
    // Each trouble as stderr tells it, the name inside the sentence (the
    // name, then the reason), and as a report that gives the name apart
    // says it of the file in hand (the reason alone). A text with no place
    // for the reason leaves it unsaid.
    static const struct {
        Trouble what;
        const char* named;
        const char* apart;
    } kWords[] = {
        {Trouble::CannotOpen, "cannot open `%s`: %s", "cannot open: %s"},
        {Trouble::Folder, "`%s` is a folder", "is a folder, not a file"},
        {Trouble::NoMatch, "No file matches `%s`", "no file matches this pattern"},
        {Trouble::CannotRead, "cannot read `%s`: %s", "cannot read: %s"},
        {Trouble::CannotReadRest, "cannot read what follows the pairs of `%s`: %s",
         "cannot read what follows its pairs: %s"},
        {Trouble::CannotWrite, "cannot write `%s`: %s", "cannot write: %s"},
    };
    if (reason == nullptr) reason = "";
    for (const auto& words : kWords) {
        if (words.what != what) continue;
        if (name != nullptr) {
            std::snprintf(text, size, words.named, name, reason);
        } else {
            std::snprintf(text, size, words.apart, reason);
        }
        return;
    }
    text[0] = '\0';
}

void tellTrouble(const char* program, const char* name, Trouble what, int error) {
    tellTrouble(program, name, what, std::strerror(error));
}

void tellTrouble(const char* program, const char* name, Trouble what, const char* reason) {
    // A name of kNameSize bytes and the longest sentence around it.
    static char text[kNameSize + 256];
    describeTrouble(what, name, reason, text, sizeof text);
    print(stderr, "%s: %s\n", program, text);
}

bool asksForWindowsHelp(int argc, char** argv) {
#ifdef _WIN32
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "/?") == 0) return true;
    }
#else
    (void)argc;
    (void)argv;
#endif
    return false;
}

void printRefusal(std::FILE* out, const char* name, const mapformat::Verdict& verdict) {
    char reason[128];
    mapformat::describe(verdict, reason, sizeof reason);
    printRefusal(out, name, verdict.line, reason);
}

void printRefusal(std::FILE* out, const char* name, int64_t line, const char* reason) {
    print(out, "%s:%" PRId64 ": %s\n", name, line, reason);
}

int loadMap(const char* program, const char* name, LoadedMap& map) {
    const char* shown = shownName(name);
    int error = 0;
    std::FILE* stream = openArgument(name, error);
    if (stream == nullptr) {
        tellTrouble(program, shown, openingTrouble(error), error);
        return kExitTrouble;
    }
    mapformat::Verdict verdict;
    const bool ok = mapformat::parse(stream, map.n, map.cells, verdict);
    closeArgument(stream);
    if (ok) return kExitOk;
    if (verdict.refusal == mapformat::Refusal::ReadError) {
        tellTrouble(program, shown, Trouble::CannotRead, verdict.systemError);
        return kExitTrouble;
    }
    printRefusal(stderr, shown, verdict);
    return kExitRefused;
}

bool flushedStdout(const char* program) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    print(stderr, "%s: cannot write the report: %s\n", program, std::strerror(errno));
    return false;
}

int printAndStop(const char* program, const char* text) {
    print(stdout, "%s", text);
    return flushedStdout(program) ? kExitOk : kExitTrouble;
}

int printVersion(const Tool& tool) {
    print(stdout,
          "%s " TILVANE_VERSION "\n" TILVANE_COPYRIGHT
          "\n\n"
          "MIT License: free to use, change and share, with no warranty (see " TILVANE_LICENSE_FILE
          ")." TILVANE_FAULTS_PARAGRAPH "\n",
          tool.name);
    return flushedStdout(tool.name) ? kExitOk : kExitTrouble;
}

}  // namespace cli
