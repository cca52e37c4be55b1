// tilvane-merge BASE OURS THEIRS: git's merge driver for map files. OURS
// gets THEIRS' changes since BASE, slot by slot as the editor makes them,
// and is written as the editor writes a map, whole or not at all.

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "document/map_format.h"
#include "tilvane_version.h"
#include "tools/cli/cli.h"
#include "tools/cli/whole_file.h"
#include "tools/merge/map_merge.h"
#include "tools/merge/merge_picture.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

using cli::kExitOk;
using cli::kExitTrouble;

// Exit 1 is a conflict here: the merge needs more slots than a map has.
constexpr int kExitConflict = cli::kExitRefused;

// A macro, since only literals can be joined side by side in kUsage.
#define TILVANE_PICTURE_HELP                                                        \
    "      --picture=FILE  also write a PNG of the merged board with what THEIRS\n" \
    "                      brought marked, as tilvane-render --diff draws it\n"

// help2man makes the manual page from this, so the Linux build's carries
// nothing of Windows.
const char kUsage[] =
    "Usage: " TILVANE_TOOL_NAME " [OPTION]... BASE OURS THEIRS\n"
    "Merges two changes to a Tilvane map file (.smp), as git's merge driver\n"
    "(merge.NAME.driver 'tilvane-merge %O %A %B'): writes into OURS the map the\n"
    "editor would save if OURS were opened and THEIRS' changes since BASE made\n"
    "by hand. Tiles THEIRS erased are erased, every slot that holds them freed;\n"
    "tiles THEIRS added go, in THEIRS' order, into the first freed slot or\n"
    "after the last; OURS' other tiles keep their slots.\n"
    "\n"
    "  -o, --output=FILE   write the merged map to FILE (- for standard output)\n"
    "                      and leave OURS as it is\n" TILVANE_PICTURE_HELP
    "  -h, --help          print this and stop" TILVANE_WINDOWS_HELP
    "\n"
    "  -V, --version       print the version and stop\n"
    "\n"
    "One of BASE and THEIRS may be - for standard input. The map is written\n"
    "whole or not at all, through a link to the file it names: OURS keeps what\n"
    "it held until the merged map replaces it.\n"
    "\n"
    "Exit status:\n"
    "  0  merged\n"
    "  1  a conflict: the merged map would need more than " TILVANE_NUMBER_TEXT(TILVANE_SLOT_COUNT)
    " slots; OURS is\n"
    "     left as it was, and the tiles that do not fit are named\n"
    "  2  trouble: a usage error, a side that cannot be read or that the editor\n"
    "     refuses (with its line), an output that cannot be written\n";

constexpr cli::Tool kTool = {TILVANE_TOOL_NAME, kUsage};
const char* const kProgram = kTool.name;

// Copies no cells: the view points into `map`, which must outlive it.
MapSlots slotsOf(const cli::LoadedMap& map) { return MapSlots{map.cells, map.n}; }

// A side the editor refuses is trouble to a merge, not a conflict.
bool loadSide(const char* name, cli::LoadedMap& map) {
    // The status is cut down to yes or no: handed on, a refusal's status would be the same number
    // as kExitConflict.
    return cli::loadMap(kProgram, name, map) == kExitOk;
}

// `unplaced` counts every tile that found no slot, while firstUnplaced holds only the first five:
// with 7 the message says 7, names five and ends the list with dots.
int tellConflict(const MergeOutcome& outcome, const char* ours, const char* theirs) {
    // The longest cell, two eleven-character numbers with brackets, comma and spaces, takes 27, so
    // five of them, the dots and the terminator fit in 148 and `used` never passes the end.
    char cells[kNamedUnplaced * 28 + 8] = "";
    size_t used = 0;
    for (int32_t i = 0; i < outcome.unplaced && i < kNamedUnplaced; ++i) {
        const Cell c = outcome.firstUnplaced[i];
        used += static_cast<size_t>(std::snprintf(cells + used, sizeof cells - used, "%s(%d, %d)",
                                                  i == 0 ? "" : " ", static_cast<int>(c.x),
                                                  static_cast<int>(c.y)));
    }
    if (outcome.unplaced > kNamedUnplaced) std::snprintf(cells + used, sizeof cells - used, " ...");
    cli::print(
        stderr, "%s: conflict: %d %s that `%s` adds %s not fit in the %d slots of `%s`: %s\n",
        kProgram, static_cast<int>(outcome.unplaced), outcome.unplaced == 1 ? "tile" : "tiles",
        cli::shownName(theirs), outcome.unplaced == 1 ? "does" : "do", static_cast<int>(kSlotCount),
        cli::shownName(ours), cells);
    return kExitConflict;
}

// Forms the whole file in memory first, so that writeWholeFile gets it in one piece. A target of -
// means standard output here, despite the name of the test; run has refused it for OURS, so it
// comes from --output.
int writeMap(const char* target, const TileMap& map) {
    static char bytes[mapformat::kLongestFile + 1];
    const size_t size = mapformat::format(map.cells, map.count, bytes, sizeof bytes);
    if (cli::isStandardInput(target)) {
#ifdef _WIN32
        // NOTE: msvcrt's stdout is in text mode, which would write CR CR LF.
        _setmode(_fileno(stdout), _O_BINARY);
#endif
        // fwrite's result is not looked at; flushedStdout decides the status.
        std::fwrite(bytes, 1, size, stdout);
        return cli::flushedStdout(kProgram) ? kExitOk : kExitTrouble;
    }
    char why[512];
    if (!writeWholeFile(target, bytes, size, why, sizeof why)) {
        cli::tellTrouble(kProgram, target, cli::Trouble::CannotWrite, why);
        return kExitTrouble;
    }
    return kExitOk;
}

// Above every character value, so it cannot collide with a short option or with the ':' and '?'
// getopt_long returns for errors.
enum LongOnly { kPictureOption = 256 };

// Goes through options, operands, the three loads, the merge and the picture before it writes the
// map, and returns at the first step that fails, so the merged map is written only by the last
// call.
int run(int argc, char** argv) {
    static const option kOptions[] = {{"output", required_argument, nullptr, 'o'},
                                      {"picture", required_argument, nullptr, kPictureOption},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'V'},
                                      {nullptr, 0, nullptr, 0}};
    if (cli::asksForWindowsHelp(argc, argv)) return cli::printAndStop(kProgram, kUsage);
    const char* output = nullptr;
    const char* picture = nullptr;
    // Silences getopt_long's own messages; the leading ':' in the option string makes a missing
    // argument come back as ':' rather than '?', and both go to optionError.
    opterr = 0;
    for (;;) {
        // Kept because getopt_long moves optind on, and optionError is given the position where
        // the failing call began.
        const int previous = optind;
        const int c = getopt_long(argc, argv, ":o:hV", kOptions, nullptr);
        if (c == -1) break;
        switch (c) {
        // Given twice, the last one counts.
        case 'o': output = optarg; break;
        case kPictureOption: picture = optarg; break;
        case 'h': return cli::printAndStop(kProgram, kUsage);
        case 'V': return cli::printVersion(kTool);
        default: return cli::optionError(kTool, c, argv, previous);
        }
    }
    // getopt_long has left optind on the first operand, so what remains from there must be exactly
    // the three names.
    if (argc - optind != 3)
        return cli::usageError(kTool, "three maps are needed, BASE OURS THEIRS, not %d",
                               argc - optind);
    const char* base = argv[optind];
    const char* ours = argv[optind + 1];
    const char* theirs = argv[optind + 2];
    if (cli::isStandardInput(ours))
        return cli::usageError(kTool, "OURS is written to; it cannot be standard input");
    // Both would read the one stdin, and the first load would leave nothing for the second.
    if (cli::isStandardInput(base) && cli::isStandardInput(theirs))
        return cli::usageError(kTool, "only one map can come from standard input");
    if (picture != nullptr && cli::isStandardInput(picture))
        return cli::usageError(kTool, "--picture needs a file; - is no place for a picture");
    static cli::LoadedMap baseMap;
    static cli::LoadedMap oursMap;
    static cli::LoadedMap theirsMap;
    // Loaded from left to right, stopping at the first side that fails; later ones are not read.
    if (!loadSide(base, baseMap) || !loadSide(ours, oursMap) || !loadSide(theirs, theirsMap))
        return kExitTrouble;
    static MergeOutcome outcome;
    mergeMaps(slotsOf(baseMap), slotsOf(oursMap), slotsOf(theirsMap), outcome);
    // Leaves before anything is written: outcome.result lacks the tiles that found no slot, so
    // neither picture nor map may be made from it.
    if (outcome.unplaced > 0) return tellConflict(outcome, ours, theirs);
    // The picture before the map, so that a picture that cannot be made
    // leaves OURS as it was.
    if (picture != nullptr) {
        // Compared with OURS as loaded, not with BASE, so only what the merge changed is marked.
        const int drawn = writeChangePicture(kProgram, picture, slotsOf(oursMap),
                                             MapSlots{outcome.result.cells, outcome.result.count});
        if (drawn != kExitOk) return drawn;
    }
    return writeMap(output != nullptr ? output : ours, outcome.result);
}

}  // namespace

int cli::runTool(int argc, char** argv) { return run(argc, argv); }
