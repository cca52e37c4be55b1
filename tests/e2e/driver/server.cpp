// The end-to-end tests' eyes and hands inside Wine: a console program that
// reads what a user of Tilvane sees (captions, status text, message boxes,
// toolbar buttons, dialogs) and presses keys.
//
// Its commands are the table `kCommands` below; run it with no command
// for their list (the usage text). A command runs either alone, one process
// each (`driver status`: its output on stdout, its outcome in the exit
// status, the reason on stderr), or under `driver serve`, which stays up and
// runs one command a line from stdin, so that a test's thousands of round
// trips cost milliseconds each instead of a process start. The waits' lengths
// come from the tests, which scale them for slow machines.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "driver.h"

using namespace driver;

namespace {

const char* const kStatusWords[] = {"ok", "none", "error", "gone", "hung", "malformed"};

int run(const char* name, const Args& a);

// One command a line from stdin, its words separated by tabs (a status text
// starts with a blank, a path may hold some). Each answer is what the
// command prints, every line after kPayloadMark, then one line: the status
// word, and the reason if there is one. Ends at the end of its input.
int serve(const Args& a) {
    answerMs = static_cast<UINT>(a.number(0, static_cast<int>(answerMs)));
    serving = true;
    static char line[4096];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        const bool whole = std::strchr(line, '\n') != nullptr || std::feof(stdin);
        line[std::strcspn(line, "\r\n")] = '\0';
        char* words[16];
        int n = 0;
        char* word = line;
        while (word != nullptr && n < 16) {
            words[n++] = word;
            word = std::strchr(word, '\t');
            if (word != nullptr) *word++ = '\0';
        }
        atLineStart = true;
        int status = kMisuse;
        if (!whole) {
            // The rest of the line would be read as a command of its own.
            int c = 0;
            while ((c = std::getchar()) != EOF && c != '\n') {
            }
            status = fail(kMisuse, "a line longer than %u characters",
                          static_cast<unsigned>(sizeof line - 2));
        } else if (word != nullptr) {
            status = fail(kMisuse, "more than %d words", n);
        } else if (std::strcmp(words[0], "serve") == 0) {
            status = fail(kMisuse, "serve does not serve itself");
        } else {
            status = run(words[0], Args{n - 1, words + 1});
        }
        if (!atLineStart) emit("\n");
        if (status < kOk || status > kMalformed) status = fail(kMisuse, "status %d", status);
        std::printf("%s%s%s\n", kStatusWords[status], reason[0] != '\0' ? " " : "", reason);
        std::fflush(stdout);
    }
    return kOk;
}

struct Command {
    const char* name;
    const char* arguments;  // as the usage text shows them
    int least;              // how many arguments it needs
    int most;               // how many it takes at most; -1 for any number
    int (*run)(const Args&);
    const char* usage;
};

const Command kCommands[] = {
    {"wait-window", "[ms]", 0, 1, waitWindow, "prints the main window's handle once it shows"},
    {"wait-gone", "[ms]", 0, 1, waitNoWindow, "waits until no main window exists"},
    {"caption", "", 0, 0, caption, "the main window's caption"},
    {"status", "", 0, 0, status, "the status bar's part 0"},
    {"wait-status", "MS TEXT", 2, 2, waitStatus,
     "until status part 0 reads TEXT; malformed at once for a text in neither form"},
    {"geometry", "", 0, 0, geometry,
     "rectangles of the window, pane, toolbar, status bar and its part 0; styles"},
    {"toolbar", "", 0, 0, toolbarButtons,
     "one line a button: index image command style state screen-rect"},
    {"key", "CHORD...", 1, -1, pressKeys,
     "SendInput to the foreground window; CHORD like ctrl+s, f1, alt+f4"},
    {"foreground", "[ms]", 0, 1, bringToFront, "brings the main window to the front"},
    {"alive", "[ms]", 0, 1, alive, "the main window exists and answers a message within ms"},
    {"wait-box", "[ms]", 0, 1, waitBox,
     "prints caption|icon|owned|text of the program's next message box"},
    {"close-box", "[ms]", 0, 1, closeBox,
     "presses OK on the program's message box, waits until it is gone"},
    {"box-button", "yes|no|ok|cancel [ms]", 1, 2, pressBoxButton,
     "presses that button on the program's message box, waits until it is gone"},
    {"wait-dialog", "[ms]", 0, 1, waitDialog,
     "prints the title of the open/save dialog once it is up"},
    {"dialog-file", "NAME [ms]", 1, 2, dialogFile,
     "types NAME into the dialog's file name box and confirms"},
    {"dialog-file-unicode", "HEX [ms]", 1, 2, dialogFileUnicode,
     "as dialog-file, for the name whose UTF-8 bytes HEX spells, typed as Unicode"},
    {"dialog-cancel", "[ms]", 0, 1, dialogCancel,
     "cancels the open/save dialog, waits until it is gone"},
    {"dialog-name", "", 0, 0, dialogName, "the text of the open/save dialog's file name box"},
    {"dialog-list-style", "", 0, 0, dialogListStyle,
     "the window style of the dialog's file list, in hex"},
    {"dialogs", "", 0, 0, listDialogs,
     "one class|title line for each other visible window of the program"},
    {"minimize", "", 0, 0, minimize, "as the window's system menu would"},
    {"restore", "", 0, 0, restore, "as the window's system menu would"},
    {"attributes", "PATH", 1, 1, printAttributes, "GetFileAttributesA of PATH in hex"},
    {"set-attributes", "PATH HEX", 2, 2, setAttributes, "SetFileAttributesA of PATH to HEX"},
    {"module-loads", "NAME", 1, 1, moduleLoads,
     "how many loads of the DLL NAME the program holds (its loader's count); 0 if none"},
    {"hold", "PATH MS", 2, 2, holdFile,
     "opens PATH sharing nothing, prints \"held\", keeps it MS ms"},
    {"resources", "EXE", 1, 1, dumpResources,
     "the main menu, accelerator table and toolbar bitmap of EXE"},
    {"version", "EXE", 1, 1, dumpVersion, "EXE's version block as Explorer reads it"},
    {"console", "HOW SETTLE-MS MS DIR COMMAND-LINE", 5, 5, runInOwnConsole,
     "runs COMMAND-LINE in DIR in a console of its own; HOW key, none or nul"},
    {"serve", "[answer-ms]", 0, 1, serve, "runs the commands of this table from stdin (below)"},
};

int usage() {
    std::fprintf(stderr, "usage: driver COMMAND [ARGUMENTS]\n");
    for (const Command& command : kCommands) {
        char form[64];
        std::snprintf(form, sizeof form, "%s %s", command.name, command.arguments);
        // A long form gets its text on a line of its own.
        std::fprintf(stderr, std::strlen(form) > 30 ? "  %s\n  %31s%s\n" : "  %-30s %s%s\n", form,
                     "", command.usage);
    }
    std::fprintf(
        stderr,
        "Waits are in ms, %d when not given. Alone, a command's exit status is 0 on success,\n"
        "1 when what was asked for is not there, 2 on misuse, 3 when the program's main window\n"
        "is gone, 4 when it does not answer a message within answer-ms (%u), 5 when it shows\n"
        "a text in no form it can take; the reason goes to stderr.\n"
        "serve reads one command a line, its words separated by tabs, and answers each with\n"
        "the lines the command prints, each after \"%s\", then one line: ok, none, error, gone,\n"
        "hung or malformed (the statuses 0 to 5), a blank and the reason if there is one.\n"
        "It ends at the end of its input.\n",
        kDefaultWaitMs, answerMs, kPayloadMark);
    return kMisuse;
}

const Command* findCommand(const char* name) {
    for (const Command& command : kCommands) {
        if (std::strcmp(command.name, name) == 0) return &command;
    }
    return nullptr;
}

// Runs a command of the table with its arguments, or says why it cannot.
int run(const char* name, const Args& a) {
    reason[0] = '\0';
    const Command* command = findCommand(name);
    if (command == nullptr) return fail(kMisuse, "unknown command %s", name);
    if (a.count < command->least || (command->most >= 0 && a.count > command->most)) {
        return fail(kMisuse, "usage: %s %s", command->name, command->arguments);
    }
    return command->run(a);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const int status = run(argv[1], Args{argc - 2, argv + 2});
    if (reason[0] != '\0') std::fprintf(stderr, "driver: %s\n", reason);
    if (findCommand(argv[1]) == nullptr) usage();
    return status;
}
