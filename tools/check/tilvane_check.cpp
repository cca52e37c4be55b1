// tilvane-check FILE...: says for each map file whether Tilvane loads it and
// what it holds, or why it does not load and on which line, then warns of
// what the editor loads without a word. It reads through the editor's own
// parse(), once, so its verdict is the editor's and a pipe works like a
// file. map_report.h finds; check_report.h writes in the format asked for;
// this file reads the command line and names the files, and tools/cli/
// opens them and words what goes wrong.

#include <getopt.h>

#include <bitset>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "document/cell.h"
#include "document/map_format.h"
#include "tools/check/check_report.h"
#include "tools/check/finding_codes.h"
#include "tools/check/map_report.h"
#include "tools/check/map_warnings.h"
#include "tools/cli/cli.h"

namespace {

// help2man makes the manual page from this, so the Linux build's carries
// nothing of Windows.
const char kUsage[] =
    "Usage: " TILVANE_TOOL_NAME
    " [OPTION]... FILE...\n"
    "Says for each Tilvane map file (.smp) whether the editor loads it and, if\n"
    "not, why and on which line. After the verdict on a file that loads, one\n"
    "line for each thing the editor takes without a word but a person may not\n"
    "mean: lines after the counted pairs, a line longer than 99 characters, text\n"
    "after the two numbers, a cell held by two slots, a tile on the bottom-left\n"
    "cell, a slot drawn away from its cell because its position wraps.\n"
    "\n"
    "  -q, --quiet          print nothing on standard output: the exit status\n"
    "                       tells, and trouble is still said on standard error\n"
    "      --strict         a file with a warning fails like one that does not load\n"
    "                       (github then shows its warnings as errors)\n"
    "      --ignore=CODE[,CODE]...\n"
    "                       leave out the warnings of these codes (below), in every\n"
    "                       format and for --strict; may be given more than once\n"
    "      --format=FORMAT  report (the default: a line for each file, then its\n"
    "                       warnings), gcc (only what is wrong, as\n"
    "                       FILE:LINE:COLUMN: error: ... [CODE] and\n"
    "                       FILE:LINE:COLUMN: warning: ... [CODE]),\n"
    "                       json (one document), github (workflow commands), or\n"
    "                       sarif (a SARIF 2.1.0 log, for GitHub code scanning)\n"
    "  -h, --help           print this and stop" TILVANE_WINDOWS_HELP
    "\n"
    "  -V, --version        print the version and stop\n"
    "\n"
    "Options may stand before, between and after the files, short ones together\n"
    "(-qV), long ones cut short while they stay unambiguous (--str); after --\n"
    "every argument is a file. A FILE of - is standard input, reported as\n"
    "<stdin>; it may be named once.\n"
    "\n"
    "A line longer than 99 characters is read in pieces: the COLUMN of a finding\n"
    "is where its piece begins, 1 when the whole line is meant. After the report,\n"
    "unless --quiet, a line on standard error counts the files refused, with\n"
    "warnings and with trouble. GitHub's runner shows only the first 10 error and\n"
    "10 warning annotations of a step: github prints them all, and the count then\n"
    "says how many there were.\n"
    "\n" TILVANE_WINDOWS_PATTERNS("FILE")
    "Exit status:\n"
    "  0  every file loads (and, with --strict, has no warning)\n"
    "  1  a file does not load, or, with --strict, has a warning\n"
    "  2  trouble: a usage error, a file that cannot be opened or read, or a report\n"
    "     that cannot be written; the reason is on standard error\n";

// After the usage in --help (and so in the manual page): every code, from
// the table itself, so the list cannot fall behind it.
const char kCodesHeading[] =
    "\n"
    "Each kind of finding has a code, never renumbered: gcc's [CODE], json's\n"
    "\"code\", github's title=. TV1xx: the editor refuses the file; TV2xx: a\n"
    "warning (what --ignore takes); TV3xx: trouble.\n"
    "\n"
    "Finding codes:\n";

// Filled by run() from the command line before any file is opened, then passed on by const
// reference. The defaults hold for a run with no options: the report format, warnings shown, and
// warnings leaving the exit status at 0.
struct Options {
    bool quiet = false;
    bool strict = false;
    Format format = Format::Report;
    // The warnings --ignore drops, by their WarningKind.
    std::bitset<256> ignored;
};

constexpr cli::Tool kTool = {TILVANE_TOOL_NAME, kUsage};

using cli::kExitOk;
using cli::kExitRefused;
using cli::kExitTrouble;
using cli::worseStatus;

// The record of one file, to the report.
int report(const char* name, const MapReport& found, const Options& options, Report& out) {
    // Each outcome but Loads returns from inside the switch, so the code after it may take for
    // granted that the file loaded and that its warnings can be read.
    switch (found.outcome) {
    case MapReport::Outcome::CannotOpen:
        out.trouble(name, cli::openingTrouble(found.systemError), found.systemError);
        return kExitTrouble;
    case MapReport::Outcome::CannotRead:
        out.trouble(name, Trouble::CannotRead, found.systemError);
        return kExitTrouble;
    case MapReport::Outcome::Refused: {
        char reason[128];
        mapformat::describe(found.verdict, reason, sizeof reason);
        out.refused(name, found.verdict.line, found.verdict.column,
                    *findingOf(found.verdict.refusal), reason);
        return kExitRefused;
    }
    case MapReport::Outcome::Loads: break;
    }
    // loaded() and endLoaded() bracket what is said of a file that loads: its warnings and a late
    // read error go between them. A refused or unopened file gets neither call.
    out.loaded(name, found);
    int result = kExitOk;
    for (int32_t i = 0; i < found.warnings.count; ++i) {
        const Warning& warning = found.warnings.list[i];
        // Tested ahead of the ignored set and of strict, so neither option changes how a failed
        // read after the pairs counts.
        if (warning.kind == WarningKind::ReadErrorAfterPairs) {
            // The file loads, but what it holds after its pairs is unknown.
            out.trouble(name, Trouble::CannotReadRest, warning.systemError);
            // Plain assignment is enough because 2 is the highest status. A later warning under
            // --strict cannot lower it: worseStatus(2, 1) is 2.
            result = kExitTrouble;
            continue;
        }
        // Skipping here, before the strict test below, keeps an ignored warning out of the exit
        // status as well as out of the output. The kind is a uint8_t, so it always fits the 256
        // bits.
        if (options.ignored[static_cast<uint8_t>(warning.kind)]) continue;
        char text[256];
        describeWarning(warning, text, sizeof text);
        out.warning(name, warning.line, warning.column, *findingOf(warning.kind), text);
        if (options.strict) result = worseStatus(result, kExitRefused);
    }
    // True means nothing raised this file's status. Without --strict a file with warnings still
    // passes true; with it, one warning not ignored makes this false.
    out.endLoaded(result == kExitOk);
    return result;
}

// Checks one file: `name` ("-": standard input), reported as `shown`.
int checkFile(const char* name, const char* shown, const Options& options, Report& out) {
    // Static, because the record carries a fixed array of kMaxWarnings warnings, a lot to put on
    // the stack. Each file reuses it, so report() has to be done with one file before the next is
    // checked.
    static MapReport found;
    int error = 0;
    std::FILE* stream = cli::openArgument(name, error);
    if (stream == nullptr) {
        // Only these two fields are set here, and the rest may still be the previous file's. That
        // is enough, since report() reads nothing else of the record for CannotOpen.
        found.outcome = MapReport::Outcome::CannotOpen;
        found.systemError = error;
    } else {
        checkMapStream(stream, found);
        cli::closeArgument(stream);
    }
    return report(shown, found, options, out);
}

// Checks each file a FILE argument names.
int checkArgument(const char* argument, const Options& options, Report& out) {
    // Standard input goes round Matches, and it is the one case where the name opened ("-")
    // differs from the name shown ("<stdin>").
    if (cli::isStandardInput(argument))
        return checkFile(argument, cli::shownName(argument), options, out);
    cli::Matches matches(argument);
    int result = kExitOk;
    const char* name = nullptr;
    while (matches.next(name)) result = worseStatus(result, checkFile(name, name, options, out));
    // Can be true only once next() has returned false, so it has to be asked after the loop. No
    // file was checked in that case, and setting the status outright loses nothing.
    if (matches.isPatternWithoutMatch()) {
        out.trouble(argument, Trouble::NoMatch, 0);
        result = kExitTrouble;
    }
    return result;
}

// Values for long options without a letter. They start above 0xFF so that none can equal a
// character getopt_long returns for a short option, such as 'q' (0x71).
constexpr int kStrict = 0x100;
constexpr int kFormat = 0x101;
constexpr int kIgnore = 0x102;

// With a null flag pointer getopt_long returns the last field, so --quiet and -q reach the same
// case in run(). The row of zeros marks the end of the table.
const option kLongOptions[] = {
    {"quiet", no_argument, nullptr, 'q'},
    {"strict", no_argument, nullptr, kStrict},
    {"format", required_argument, nullptr, kFormat},
    {"ignore", required_argument, nullptr, kIgnore},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The match is exact and case counts, so "GCC" is refused. `format` is left as it was when nothing
// matches.
bool parseFormat(const char* text, Format& format) {
    static const struct {
        const char* name;
        Format format;
    } kFormats[] = {{"report", Format::Report},
                    {"gcc", Format::Gcc},
                    {"json", Format::Json},
                    {"github", Format::Github},
                    {"sarif", Format::Sarif}};
    for (const auto& known : kFormats) {
        if (std::strcmp(text, known.name) == 0) {
            format = known.format;
            return true;
        }
    }
    return false;
}

// Adds each code of --ignore's CODE[,CODE]... to `options`: kExitOk, or
// the usage error for the first that is no warning's.
int parseIgnored(const char* value, Options& options) {
    const char* code = value;
    // One code a turn. In "TV201,TV202" the comma is at index 5, so the first code has length 5
    // and the next starts at index 6; there strchr finds no comma, and the turn ends the loop.
    for (;;) {
        const char* end = std::strchr(code, ',');
        const size_t length = end != nullptr ? static_cast<size_t>(end - code) : std::strlen(code);
        const int shown = static_cast<int>(length);
        // Catches an empty value, a leading comma, a doubled one and a trailing one: after
        // "TV201," the code starts on the terminating NUL and its length is 0.
        if (length == 0) return cli::usageError(kTool, "--ignore `%s` has an empty code", value);
        // Zero-filled, so a copied code of at most 7 characters is always terminated. A longer one
        // is not copied or looked up, and falls to the unknown-code error with `finding` still
        // null.
        char text[8] = {};
        const FindingCode* finding = nullptr;
        if (length < sizeof text) {
            std::memcpy(text, code, length);
            finding = findingNamed(text);
        }
        if (finding == nullptr)
            return cli::usageError(kTool, "unknown code `%.*s` in --ignore", shown, code);
        if (finding->type == FindingClass::Refusal)
            return cli::usageError(kTool,
                                   "`%s` is a refusal, which cannot be ignored: --ignore takes "
                                   "warnings' codes",
                                   text);
        if (finding->type == FindingClass::Trouble)
            return cli::usageError(kTool,
                                   "`%s` is trouble, which cannot be ignored: --ignore takes "
                                   "warnings' codes",
                                   text);
        // Refusals and troubles have returned by now, so `kind` is a WarningKind here, the same
        // index report() tests. Naming a code twice just sets its bit again.
        options.ignored[finding->kind] = true;
        if (end == nullptr) return kExitOk;
        code = end + 1;
    }
}

int printAndStop(const char* text) { return cli::printAndStop(kTool.name, text); }

int printHelp() {
    // Room for about a hundred codes of a line each.
    static char text[sizeof kUsage + sizeof kCodesHeading + 8192];
    size_t used = 0;
    const auto add = [&used](const char* format, const char* a, const char* b) {
        const int n = std::snprintf(text + used, sizeof text - used, format, a, b);
        // snprintf returns the length it wanted, not what it wrote, so the step is capped. With 10
        // bytes left and a line of 15, `used` grows by 9 and rests on the NUL; later calls then
        // have 1 byte of room and add nothing.
        if (n > 0) used += static_cast<size_t>(n) < sizeof text - used ? n : sizeof text - used - 1;
    };
    add("%s%s", kUsage, kCodesHeading);
    for (size_t i = 0; i < kFindingCodeCount; ++i)
        add("  %s  %s\n", kFindingCodes[i].code, kFindingCodes[i].summary);
    return printAndStop(text);
}

int run(int argc, char** argv) {
    // Asked before getopt_long runs, which would take /? for a file name since it does not begin
    // with a dash.
    if (cli::asksForWindowsHelp(argc, argv)) return printHelp();
    Options options;
    // The messages are the program's own (cli::optionError).
    opterr = 0;
    // ':' first: a missing value is told apart from an unknown option.
    for (;;) {
        // Kept for optionError: inside a cluster such as -qx optind does not move until the last
        // letter is read, so comparing the two tells which argument the option came from.
        const int previous = optind;
        const int c = getopt_long(argc, argv, ":qhV", kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
        case 'q': options.quiet = true; break;
        case kStrict: options.strict = true; break;
        case kFormat:
            if (!parseFormat(optarg, options.format))
                return cli::usageError(
                    kTool, "unknown format `%s`: report, gcc, json, github or sarif", optarg);
            break;
        case kIgnore: {
            // The bits add up over repeated --ignore options, whereas a repeated --format replaces
            // the earlier one. An error ends the run, so codes already set from a bad list have no
            // effect.
            const int ignored = parseIgnored(optarg, options);
            if (ignored != kExitOk) return ignored;
            break;
        }
        // Help and version act as soon as they are met: a bad option before them is still a usage
        // error, one after them is never looked at.
        case 'h': return printHelp();
        case 'V': return cli::printVersion(kTool);
        default: return cli::optionError(kTool, c, argv, previous);
        }
    }
    if (optind >= argc) return cli::usageError(kTool, "no file named");
    // Checked before the report begins, so a usage error does not leave a half-written document on
    // standard output.
    if (cli::namesStandardInputTwice(argv + optind, argc - optind))
        return cli::usageError(kTool, "%s", cli::kStandardInputTwice);

    // This local hides the function report() for the rest of run(), which reaches that function
    // only through checkArgument().
    Report report(options.format, options.quiet, options.strict);
    report.begin();
    int result = kExitOk;
    for (int i = optind; i < argc; ++i) {
        // A refused or unreadable file does not stop the run. The worst status is carried along:
        // files giving 0, 1 and 0 end with 1.
        result = worseStatus(result, checkArgument(argv[i], options, report));
        report.flush();
        // Once standard output has failed, checking more files is pointless: the run stops with
        // trouble, without end() or the summary.
        if (!cli::flushedStdout(kTool.name)) return kExitTrouble;
    }
    // Needs the status of the whole run, so it comes after the last file. What it writes is
    // flushed and checked in its turn before the summary.
    report.end(result);
    if (!cli::flushedStdout(kTool.name)) return kExitTrouble;
    report.summarize();
    return result;
}

}  // namespace

int cli::runTool(int argc, char** argv) { return run(argc, argv); }
