#pragma once
// What the driver's files share: how a command reports, and the commands
// themselves, which server.cpp's table names.
#include <windows.h>

#include <cstdlib>

namespace driver {

constexpr int kDefaultWaitMs = 10000;
constexpr int kFileNameCombo = 1148;
constexpr int kFileNameEdit = 1152;
constexpr int kMessageBoxText = 0xFFFF;

// How a command ended: its exit status when run alone, and under serve the
// word its answer ends with (kStatusWords in server.cpp).
enum Status : int {
    kOk = 0,
    kNone = 1,       // what was asked for is not there (a wait ran out)
    kMisuse = 2,     // an unknown command, key or argument; the driver could not act
    kGone = 3,       // the program's main window is gone
    kHung = 4,       // the program did not answer a message in time
    kMalformed = 5,  // the program shows a text in no form it can take
};

// Why the command running now ends as it does, on one line: stderr's
// "driver: ..." when run alone, the rest of the answer's last line under
// serve. fail() sets it and returns `status`.
extern char reason[600];
int fail(int status, const char* format, ...);

// What a command prints; under serve each line after kPayloadMark.
extern bool serving;
extern bool atLineStart;
constexpr char kPayloadMark[] = "| ";
void emit(const char* format, ...);

// How long the program has to answer a message; serve may change it.
extern UINT answerMs;

// A command's arguments, the words after its name.
struct Args {
    int count;
    char** word;

    const char* operator[](int i) const { return word[i]; }
    int number(int i, int absent) const { return i < count ? std::atoi(word[i]) : absent; }
    int ms(int i) const { return number(i, kDefaultWaitMs); }
};

HWND findMainWindow();
int answers(HWND main, int ms);
int reportAnswer(int status, int ms);
int nothingThere(HWND main, const char* what, int ms);
int noMain();
bool waitGone(HWND gone, int ms);
int readText(HWND window, char (&text)[1024]);
int printText(HWND window);

// windows.cpp
int programPopups(HWND main, HWND (&out)[32]);
bool isClass(HWND window, const char* name);
int geometry(const Args&);
int toolbarButtons(const Args&);
int listDialogs(const Args&);
int waitWindow(const Args&);
int waitNoWindow(const Args&);
int caption(const Args&);
int status(const Args&);
int alive(const Args&);
int minimize(const Args&);
int restore(const Args&);
int waitStatus(const Args&);

// dialogs.cpp
int waitBox(const Args&);
int waitDialog(const Args&);
int dialogFile(const Args&);
int dialogFileUnicode(const Args&);
int dialogName(const Args&);
int dialogListStyle(const Args&);
int closeBox(const Args&);
int dialogCancel(const Args&);
int pressBoxButton(const Args&);

// input.cpp
int pressKeys(const Args&);
int bringToFront(const Args&);

// programs.cpp
int printAttributes(const Args&);
int holdFile(const Args&);
int setAttributes(const Args&);
int moduleLoads(const Args&);
int runInOwnConsole(const Args&);
int dumpResources(const Args&);
int dumpVersion(const Args&);

}  // namespace driver
