// tilvane-render MAP...: each map's board as a PNG, the pixels the editor's
// pane shows for it, drawn by the editor's own code off the screen.
// tilvane-render --diff OLD NEW -o FILE: NEW's board with what changed
// marked, and one line saying how much.

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "document/board.h"
#include "document/cell.h"
#include "document/map_format.h"
#include "document/temp_path.h"
#include "tools/cli/cli.h"
#include "tools/cli/whole_file.h"
#include "tools/render/board_diff.h"
#include "tools/render/board_picture.h"
#include "tools/render/picture_target.h"
#include "tools/render/png_file.h"

namespace {

using cli::kExitOk;
using cli::kExitRefused;
using cli::kExitTrouble;
using cli::worseStatus;

#ifdef _WIN32
// Has to stay a string literal: kUsage is built by joining adjacent literals, so a variable or a
// function call here would not compile.
#define TILVANE_WINDOWS_PATTERNS                                                    \
    "A MAP with * or ? in its last part is a pattern (maps\\*.smp): the files it\n" \
    "matches, as the folder lists them; one that matches no file is trouble.\n"     \
    "\n"
#else
#define TILVANE_WINDOWS_PATTERNS ""
#endif

// help2man makes the manual page from this, so the Linux build's carries
// nothing of Windows.
const char kUsage[] =
    "Usage: " TILVANE_TOOL_NAME
    " [OPTION]... MAP...\n"
    "  or:  " TILVANE_TOOL_NAME
    " --diff OLD NEW -o FILE\n"
    "Draws each Tilvane map file (.smp) as a PNG of the board, pixel for pixel\n"
    "as the editor shows it (446 x 446): by default MAP.png beside the map, its\n"
    "\".smp\" replaced. A map the editor refuses is refused with the reason and\n"
    "its line, and no picture is written.\n"
    "\n"
    "  -o, --output=FILE   write the one MAP's picture to FILE, or with - to\n"
    "                      standard output (not a terminal); MAP may then be -\n"
    "                      for standard input\n"
    "  -d, --out-dir=DIR   write every picture into DIR, named after its map;\n"
    "                      DIR is made when it is missing (its parent must exist)\n"
    "  -s, --scale=N       draw each pixel as N x N (1 to " TILVANE_NUMBER_TEXT(TILVANE_MAX_SCALE)
    "; default 1)\n"
    "      --diff          draw NEW's board with each tile NEW adds marked with a\n"
    "                      white plus in a white frame, and each it takes away with\n"
    "                      a black minus in a black frame; print '+A -R' (and how\n"
    "                      many unchanged tiles sit in other slots)\n"
    "  -h, --help          print this and stop" TILVANE_WINDOWS_HELP
    "\n"
    "  -V, --version       print the version and stop\n"
    "\n"
    "A picture is written whole or not at all: FILE keeps what it held until the\n"
    "new picture replaces it. A picture replaces a regular file and nothing else\n"
    "(a folder, a FIFO or a device is trouble), and never a map of the run (a\n"
    "usage error); through a link it goes to the file the link names, and the\n"
    "link stays. Two maps that would be drawn to one picture are a usage error.\n"
    "Each of these is told before anything is drawn. One run draws at most 4096\n"
    "maps.\n"
    "\n" TILVANE_WINDOWS_PATTERNS
    "Exit status:\n"
    "  0  every picture was written (--diff: the boards are the same)\n"
    "  1  a map was refused (--diff: the boards differ)\n"
    "  2  trouble: a usage error, a file that cannot be read or written, no\n"
    "     OpenGL to draw with; the reason is on standard error\n";

constexpr cli::Tool kTool = {TILVANE_TOOL_NAME, kUsage};
const char* const kProgram = kTool.name;

// What the command line asked for. A null `output` or `outDir` means the option was not given,
// which differs from a value given empty: run() refuses the latter. `scale` is within 1 to
// kMaxScale by the time anything reads it.
struct Options {
    const char* output = nullptr;
    const char* outDir = nullptr;
    int scale = 1;
    bool diff = false;
};

// Set once both opening and preparing are done. cli::runTool reads it too, to close the surface
// only when there is one.
bool surfaceOpen = false;

// The GL surface, opened at the first picture: a run that only refuses
// maps needs no OpenGL.
bool ensureSurface() {
    if (surfaceOpen) return true;
    char why[256];
    // After a failure surfaceOpen stays false, so the next map tries again and tells its own
    // reason; the run does not stop at the first.
    if (!openBoardSurface(why, sizeof why)) {
        cli::print(stderr, "%s: cannot draw: %s\n", kProgram, why);
        return false;
    }
    // Once per run, after the surface is open and before the first drawBoard().
    prepareBoard();
    surfaceOpen = true;
    return true;
}

// The one pixel buffer of the run: drawBoard() fills it, markChanges() draws over it and
// writePicture() encodes it. The next draw replaces the pixels, so each picture must be written
// before another map is drawn.
BoardPicture picture;

// Where one map's picture goes: its name as the user gave or made it, which
// messages show, and through links the file written.
// As gcc names it.
constexpr char kStandardOutputName[] = "<stdout>";

// One entry of the plan, filled by planPictures() and only read afterwards. The pointers own
// nothing: they point into the arguments, expandedNames, plannedNames or a constant, all of which
// last until the run ends.
struct PlannedPicture {
    const char* map = nullptr;
    const char* name = nullptr;
    const char* path = nullptr;  // nullptr: standard output
    PictureTarget target;
    // What two pictures are compared by: in a folder that is there, the
    // name within it; in one that is not (--out-dir, to be made), the
    // whole path.
    const char* compared = nullptr;
    size_t comparedLength = 0;
    // Compared before the names themselves, to pass over most pairs cheaply. It must come out
    // equal for any two names sameNameInFolder() takes as one, or a clash would go unnoticed.
    uint64_t nameKey = 0;
};

// Encodes whatever `picture` holds now, so the board must have been drawn just before. Messages
// show `name`, what the user knows the picture by, while the bytes go to `path`, which may lie
// behind a link.
int writePicture(const PlannedPicture& planned, int scale) {
    const uint8_t* png = nullptr;
    size_t size = 0;
    if (!encodePng(picture.rgb, kPictureSide, scale, png, size)) {
        cli::print(stderr, "%s: cannot encode the picture for `%s`\n", kProgram, planned.name);
        return kExitTrouble;
    }
    if (planned.path == nullptr) {
        if (writeStandardOutput(png, size)) return kExitOk;
        // errno is handed on at once, before another library call can change it.
        cli::tellTrouble(kProgram, planned.name, cli::Trouble::CannotWrite, errno);
        return kExitTrouble;
    }
    char why[512];
    if (!writeWholeFile(planned.path, png, size, why, sizeof why)) {
        cli::tellTrouble(kProgram, planned.name, cli::Trouble::CannotWrite, why);
        return kExitTrouble;
    }
    return kExitOk;
}

// Setting bit 0x20 turns an ASCII capital into its small letter ('S' is 0x53, 's' 0x73), so
// \".SMP\" and \".Smp\" count as well. The length is passed in, and a name shorter than four
// characters is turned away before `tail` could point ahead of its start.
bool endsWithSmp(const char* name, size_t length) {
    if (length < 4) return false;
    const char* tail = name + length - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 's' && (tail[2] | 0x20) == 'm' &&
           (tail[3] | 0x20) == 'p';
}

// The part of MAP a picture in another folder is named after: its file
// name, without ".smp".
const char* stemOf(const char* map, size_t& length) {
    const char* base = map + fileNameStart(map, cli::kNameSeparators);
    length = std::strlen(base);
    // The stem is not terminated where it ends: the \".smp\" still follows in memory, so callers
    // must go by `length`. For maps/a.smp the result points at \"a.smp\" with length 1.
    if (endsWithSmp(base, length)) length -= 4;
    return base;
}

// MAP.png for MAP, its ".smp" dropped: beside the map, or in `outDir`.
bool pictureName(const char* map, const char* outDir, char* path, size_t size) {
    // With no `outDir` the whole path is kept, folders included: maps/a.smp becomes maps/a.png.
    // With one, only the stem is: for the folder out, the same map gives out/a.png. A map without
    // the ending just gains one, so board gives board.png.
    size_t length = std::strlen(map);
    const char* base = map;
    if (outDir != nullptr) {
        base = stemOf(map, length);
    } else if (endsWithSmp(map, length)) {
        length -= 4;
    }
    int n = 0;
    if (outDir == nullptr) {
        n = std::snprintf(path, size, "%.*s.png", static_cast<int>(length), base);
    } else {
        const size_t dirLength = std::strlen(outDir);
        // A DIR that ends in a separator has no file name after it.
        const bool hasSeparator =
            dirLength > 0 && fileNameStart(outDir, cli::kNameSeparators) == dirLength;
        // A separator is put in only where DIR lacks one: out and out/ both give out/a.png.
        n = std::snprintf(path, size, "%s%s%.*s.png", outDir, hasSeparator ? "" : "/",
                          static_cast<int>(length), base);
    }
    // snprintf returns the length the whole name needs, so a result of `size` or more means it was
    // cut short. A cut name must not be used: it could be that of another file.
    return n > 0 && static_cast<size_t>(n) < size;
}

// The maps the MAP arguments name, each pattern replaced by the files it
// matches (cli::Matches: on Windows only), in storage of the program's own.
constexpr int kMaxMaps = 4096;
// Each entry points either at an argument itself or into expandedNames. planPictures() keeps these
// pointers as the maps' names, so neither array may be reused during a run.
char* expanded[kMaxMaps];
// 1,048,576 bytes, which for 4096 maps is 256 bytes a name on average, the terminator included.
// Names taken straight from the arguments use none of it.
char expandedNames[1 << 20];

// The pictures of a run, planned before any is drawn, and their names.
PlannedPicture planned[kMaxMaps];
// 8,388,608 bytes, or 2048 for each of 4096 pictures. A picture keeps two names here, the one
// shown and the one written, so long paths can fill this before kMaxMaps is reached; keepName()
// then returns nullptr.
char plannedNames[8 << 20];
size_t plannedUsed = 0;

// Copies `name` to the end of plannedNames, terminator included. Nothing is ever given back or
// moved, so the returned pointers stay good for the whole run. With too little room left it
// returns nullptr and stores nothing.
const char* keepName(const char* name) {
    const size_t length = std::strlen(name) + 1;
    if (length > sizeof plannedNames - plannedUsed) return nullptr;
    char* kept = plannedNames + plannedUsed;
    std::memcpy(kept, name, length);
    plannedUsed += length;
    return kept;
}

// Whether two planned pictures would land on one file. If something exists at both targets, its
// identity settles a match even when the paths differ. Otherwise the same folder and the same name
// in it are needed, which also catches files that do not exist yet.
bool oneFolderAndName(const PlannedPicture& a, const PlannedPicture& b) {
    if (a.target.kind != TargetKind::Free && b.target.kind != TargetKind::Free &&
        a.target.file == b.target.file)
        return true;
    // If one folder is known and the other is not, `compared` holds a bare name in one and a whole
    // path in the other, so the two cannot be weighed against each other.
    if (a.target.folderKnown != b.target.folderKnown || a.nameKey != b.nameKey) return false;
    if (a.target.folderKnown && !(a.target.folder == b.target.folder)) return false;
    return sameNameInFolder(a.compared, a.comparedLength, b.compared, b.comparedLength);
}

// Works out where each of the `count` pictures goes (to `output`, or after
// its map, beside it or in `outDir`), and refuses, before anything is
// drawn, a picture that would replace one of the run's maps or another
// picture, or anything but a regular file. kExitOk, or the status of what
// was told.
int planPictures(char** maps, int mapCount, const Options& options, int count) {
    // Filled for all `mapCount` maps, not just for the `count` pictures: --diff plans one picture
    // but must spare both OLD and NEW. A map from standard input, or one whose key cannot be had,
    // is left out of the comparison.
    static FileKey mapKeys[kMaxMaps];
    static bool mapKnown[kMaxMaps];
    for (int i = 0; i < mapCount; ++i)
        mapKnown[i] = !cli::isStandardInput(maps[i]) && fileKeyOf(maps[i], mapKeys[i]);
    static char path[4096];
    for (int i = 0; i < count; ++i) {
        PlannedPicture& p = planned[i];
        // A fresh entry has a null `path`, which writePicture() reads as standard output. The
        // `continue` below relies on that.
        p = PlannedPicture();
        p.map = maps[i];
        const char* name = options.output;
        if (name != nullptr && cli::isStandardInput(name)) {
            p.name = kStandardOutputName;
            continue;
        }
        if (name == nullptr) {
            if (!pictureName(maps[i], options.outDir, path, sizeof path)) {
                cli::print(stderr, "%s: the picture of `%s` would have too long a name\n", kProgram,
                           maps[i]);
                return kExitTrouble;
            }
            name = path;
        }
        // `path` is overwritten for the next map, so the name must be copied before the turn ends.
        // The same goes for `through` further down.
        p.name = keepName(name);
        char why[512];
        static char through[4096];
        if (p.name == nullptr ||
            !findPictureTarget(p.name, through, sizeof through, p.target, why, sizeof why)) {
            // Shows `name` rather than p.name, which is null when the storage has run out.
            cli::tellTrouble(kProgram, name, cli::Trouble::CannotWrite,
                             p.name == nullptr ? "too many names" : why);
            return kExitTrouble;
        }
        p.path = keepName(through);
        if (p.path == nullptr) {
            cli::tellTrouble(kProgram, name, cli::Trouble::CannotWrite, "too many names");
            return kExitTrouble;
        }
        p.compared = p.path;
        // Moves on to the file name alone, since the folder is then compared by its own key. For
        // an --out-dir still to be made there is no such key, and the whole path stays.
        if (p.target.folderKnown) p.compared += fileNameStart(p.path, cli::kNameSeparators);
        p.comparedLength = std::strlen(p.compared);
        p.nameKey = nameKey(p.compared, p.comparedLength);
    }
    // The checks run only once every target is known. Clashes with maps and between pictures come
    // first and are usage errors; a target of the wrong kind comes last and is trouble, so a run
    // with both faults is told the usage error.
    for (int i = 0; i < count; ++i) {
        const PlannedPicture& p = planned[i];
        // Where nothing exists yet, no map can be replaced.
        if (p.path == nullptr || p.target.kind == TargetKind::Free) continue;
        for (int m = 0; m < mapCount; ++m) {
            if (mapKnown[m] && mapKeys[m] == p.target.file)
                return cli::usageError(
                    kTool, "`%s` is the map `%s`: a picture never replaces a map", p.name, maps[m]);
        }
    }
    for (int i = 0; i < count; ++i) {
        // Each pair is looked at once. At 4096 pictures that is 4096 x 4095 / 2 = 8,386,560 pairs,
        // which is why oneFolderAndName() compares keys before names.
        for (int j = i + 1; j < count; ++j) {
            if (planned[i].path == nullptr || planned[j].path == nullptr) continue;
            if (oneFolderAndName(planned[i], planned[j]))
                return cli::usageError(kTool,
                                       "`%s` and `%s` would both be drawn to one picture, `%s`",
                                       planned[i].map, planned[j].map, planned[j].name);
        }
    }
    for (int i = 0; i < count; ++i) {
        const PlannedPicture& p = planned[i];
        if (p.target.kind == TargetKind::Folder) {
            cli::tellTrouble(kProgram, p.name, cli::Trouble::CannotWrite, EISDIR);
            return kExitTrouble;
        }
        if (p.target.kind == TargetKind::Other) {
            cli::tellTrouble(kProgram, p.name, cli::Trouble::CannotWrite,
                             "not a regular file, which a picture never replaces");
            return kExitTrouble;
        }
    }
    return kExitOk;
}

// The map is loaded before the surface is asked for, so a refused map returns its own status
// without OpenGL being touched. `loaded` is reused by each call and holds one map at a time.
int renderOne(const PlannedPicture& p, const Options& options) {
    static cli::LoadedMap loaded;
    const int status = cli::loadMap(kProgram, p.map, loaded);
    if (status != kExitOk) return status;
    if (!ensureSurface()) return kExitTrouble;
    drawBoard(loaded.cells, loaded.n, picture);
    return writePicture(p, options.scale);
}

int renderDiff(const char* oldName, const char* newName, const Options& options) {
    // Two separate maps, because compareBoards() needs both at once.
    static cli::LoadedMap before;
    static cli::LoadedMap after;
    // A refused map is trouble here: 1 means the boards differ.
    if (cli::loadMap(kProgram, oldName, before) != kExitOk) return kExitTrouble;
    if (cli::loadMap(kProgram, newName, after) != kExitOk) return kExitTrouble;
    if (!ensureSurface()) return kExitTrouble;
    static BoardDiff diff;
    compareBoards(before.cells, before.n, after.cells, after.n, diff);
    drawBoard(after.cells, after.n, picture);
    // Has to follow drawBoard(), as the marks go over the pixels of the new board.
    markChanges(diff, picture);
    // The plan for --diff has a single picture, at index 0. The line of changes is printed only
    // once that picture is written, so a failed write leaves standard output empty.
    const int written = writePicture(planned[0], options.scale);
    if (written != kExitOk) return written;
    char line[96];
    describeChanges(diff, line, sizeof line);
    std::printf("%s\n", line);
    // printf may only have filled the buffer; a full disk can show up as late as the flush, and
    // must then outweigh the result of the comparison.
    if (!cli::flushedStdout(kProgram)) return kExitTrouble;
    // Added and removed tiles are summed so that one cannot cancel the other: +2 -2 gives 4 and
    // counts as a difference. Tiles that only changed slots do not count.
    return diff.added + diff.removed == 0 ? kExitOk : kExitRefused;
}

// Takes a whole decimal number and nothing after it: 4 is accepted, while 4x, 0, 9 and an empty
// value are refused. `scale` is left as it was on refusal.
bool readScale(const char* text, int& scale) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise refuse
    // a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > kMaxScale) return false;
    scale = static_cast<int>(value);
    return true;
}

// kExitTrouble, told, for a pattern that matches nothing (the others are
// still drawn) or more maps than the program holds (then nothing is).
int expandArguments(char** arguments, int count, char**& names, int& maps) {
    int status = kExitOk;
    size_t used = 0;
    maps = 0;
    for (int i = 0; i < count; ++i) {
        cli::Matches matches(arguments[i]);
        const char* name = nullptr;
        while (matches.next(name)) {
            const size_t length = std::strlen(name) + 1;
            if (maps == kMaxMaps || length > sizeof expandedNames - used) {
                cli::print(stderr, "%s: more maps than one run draws (%d at most)\n", kProgram,
                           kMaxMaps);
                // A count of 0 is how run() learns that nothing is to be drawn, even though names
                // were already gathered.
                maps = 0;
                return kExitTrouble;
            }
            // The same pointer back means the argument stands for itself. It lasts as long as the
            // run, so it needs no copy and takes no room in expandedNames.
            if (name == arguments[i]) {
                expanded[maps++] = arguments[i];
                continue;
            }
            // Copied because `matches` is gone when this argument is done, while the names are
            // used until the last picture is written.
            std::memcpy(expandedNames + used, name, length);
            expanded[maps++] = expandedNames + used;
            used += length;
        }
        if (matches.isPatternWithoutMatch()) {
            cli::tellTrouble(kProgram, arguments[i], cli::Trouble::NoMatch, 0);
            // Only noted, so the remaining arguments are still expanded; run() starts its final
            // status from this.
            status = kExitTrouble;
        }
    }
    names = expanded;
    return status;
}

// Above the range of a char, so that it cannot be taken for a short option's letter.
enum LongOnly { kDiffOption = 256 };

int run(int argc, char** argv) {
    static const option kOptions[] = {{"output", required_argument, nullptr, 'o'},
                                      {"out-dir", required_argument, nullptr, 'd'},
                                      {"scale", required_argument, nullptr, 's'},
                                      {"diff", no_argument, nullptr, kDiffOption},
                                      {"help", no_argument, nullptr, 'h'},
                                      {"version", no_argument, nullptr, 'V'},
                                      {nullptr, 0, nullptr, 0}};
    if (cli::asksForWindowsHelp(argc, argv)) return cli::printAndStop(kProgram, kUsage);
    Options options;
    // Errors are told in the program's own words (cli::optionError).
    opterr = 0;
    for (;;) {
        // optind moves on during the call; optionError() gets the earlier value to find the
        // argument at fault.
        const int previous = optind;
        // The leading ':' makes getopt return ':' for a missing value and '?' for an unknown
        // option, so that the two can be told apart.
        const int c = getopt_long(argc, argv, ":o:d:s:hV", kOptions, nullptr);
        if (c == -1) break;
        switch (c) {
        case 'o': options.output = optarg; break;
        case 'd': options.outDir = optarg; break;
        case 's':
            if (!readScale(optarg, options.scale))
                return cli::usageError(kTool,
                                       "the scale must be a whole number from 1 to %d, not %s",
                                       kMaxScale, optarg);
            break;
        case kDiffOption: options.diff = true; break;
        case 'h': return cli::printAndStop(kProgram, kUsage);
        case 'V': return cli::printVersion(kTool);
        default: return cli::optionError(kTool, c, argv, previous);
        }
    }
    if (optind == argc) return cli::usageError(kTool, "no map named");
    int maps = 0;
    char** names = nullptr;
    const int expansion = expandArguments(argv + optind, argc - optind, names, maps);
    // Either the only patterns given matched nothing or there were too many maps; both have been
    // told already.
    if (maps == 0) return expansion;
    if (options.output != nullptr && options.outDir != nullptr)
        return cli::usageError(kTool, "--output and --out-dir exclude each other");
    // An empty name would be the current folder's own entry, or with a
    // separator added the root: never what was meant.
    if (options.output != nullptr && options.output[0] == '\0')
        return cli::usageError(kTool, "--output names no file: its value is empty");
    if (options.outDir != nullptr && options.outDir[0] == '\0')
        return cli::usageError(kTool, "--out-dir names no folder: its value is empty");
    const bool toStandardOutput = options.output != nullptr && cli::isStandardInput(options.output);
    if (toStandardOutput && standardOutputIsTerminal())
        return cli::usageError(kTool,
                               "-o - writes the picture to standard output, a terminal here");
    if (options.diff) {
        // Counts maps after expansion, so one pattern that matches exactly two files is accepted.
        if (maps != 2) return cli::usageError(kTool, "--diff takes two maps, OLD and NEW");
        if (options.output == nullptr) return cli::usageError(kTool, "--diff needs --output");
        if (cli::namesStandardInputTwice(names, 2))
            return cli::usageError(kTool, "%s", cli::kStandardInputTwice);
        if (toStandardOutput)
            return cli::usageError(kTool,
                                   "--diff prints its line on standard output; -o - cannot "
                                   "put the picture there too");
        // Two maps to protect, one picture to plan.
        const int plan = planPictures(names, 2, options, 1);
        if (plan != kExitOk) return plan;
        return renderDiff(names[0], names[1], options);
    }
    if (options.output != nullptr && maps != 1)
        return cli::usageError(kTool, "--output takes one map; use --out-dir for more");
    // A picture is otherwise named after its map, and standard input has no name to go by, with
    // --out-dir or without.
    for (int i = 0; i < maps; ++i) {
        if (cli::isStandardInput(names[i]) && options.output == nullptr)
            return cli::usageError(kTool, "a map from standard input needs --output");
    }
    const int plan = planPictures(names, maps, options, maps);
    if (plan != kExitOk) return plan;
    // Made only after the whole plan has passed, so a run refused there leaves no new folder
    // behind. It must still come before the first picture is written.
    if (options.outDir != nullptr) {
        char why[256];
        if (!makeFolder(options.outDir, why, sizeof why)) {
            cli::print(stderr, "%s: cannot make the folder `%s`: %s\n", kProgram, options.outDir,
                       why);
            return kExitTrouble;
        }
    }
    int status = expansion;
    // A map that fails does not stop the others; the worst status of all, a pattern without a
    // match included, becomes the run's.
    for (int i = 0; i < maps; ++i) status = worseStatus(status, renderOne(planned[i], options));
    return status;
}

}  // namespace

int cli::runTool(int argc, char** argv) {
    const int status = run(argc, argv);
    // run() returns from many places, so the surface is closed here, where all of them meet.
    if (surfaceOpen) closeBoardSurface();
    return status;
}
