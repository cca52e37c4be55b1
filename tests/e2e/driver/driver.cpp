// The end-to-end tests' eyes and hands inside Wine: a console program that
// reads what a user of Tilvane sees (captions, status text, message boxes,
// toolbar buttons, dialogs) and presses keys.
//
// Its commands are the table `kCommands` at the end; run it with no command
// for their list (the usage text). A command runs either alone, one process
// each (`driver status`: its output on stdout, its outcome in the exit
// status, the reason on stderr), or under `driver serve`, which stays up and
// runs one command a line from stdin, so that a test's thousands of round
// trips cost milliseconds each instead of a process start. The waits' lengths
// come from the tests, which scale them for slow machines.
#include <windows.h>
#include <commctrl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultWaitMs = 10000;
constexpr int kFileNameCombo = 1148;
constexpr int kFileNameEdit = 1152;
constexpr int kMessageBoxText = 0xFFFF;

// How a command ended: its exit status when run alone, and under serve the
// word its answer ends with (kStatusWords).
enum Status : int {
    kOk = 0,
    kNone = 1,       // what was asked for is not there (a wait ran out)
    kMisuse = 2,     // an unknown command, key or argument; the driver could not act
    kGone = 3,       // the program's main window is gone
    kHung = 4,       // the program did not answer a message in time
    kMalformed = 5,  // the program shows a text in no form it can take
};
const char* const kStatusWords[] = {"ok", "none", "error", "gone", "hung", "malformed"};

// Why the command running now ends as it does, on one line: stderr's
// "driver: ..." when run alone, the rest of the answer's last line under
// serve.
char reason[600];

int fail(int status, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    for (char* p = reason; *p != '\0'; ++p) {
        if (*p == '\n' || *p == '\r') *p = ' ';
    }
    return status;
}

// Under serve every line a command prints is marked as such, so no text the
// program shows (a caption "ok", say) can pass for the answer's last line.
bool serving = false;
bool atLineStart = true;
constexpr char kPayloadMark[] = "| ";

void emit(const char* format, ...) {
    static char text[4096];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    for (const char* p = text; *p != '\0'; ++p) {
        if (serving && atLineStart) std::fputs(kPayloadMark, stdout);
        std::putchar(*p);
        atLineStart = *p == '\n';
    }
}

// A command's arguments, the words after its name.
struct Args {
    int count;
    char** word;

    const char* operator[](int i) const { return word[i]; }
    int number(int i, int absent) const { return i < count ? std::atoi(word[i]) : absent; }
    int ms(int i) const { return number(i, kDefaultWaitMs); }
};

HWND findMainWindow() { return FindWindowA("MainWindow", nullptr); }

// A message round trip to the main window: kGone when it no longer exists,
// kHung when it does not answer within ms, kOk when it does. "Nothing is
// there" means something only when this holds.
int answers(HWND main, int ms) {
    if (main == nullptr || !IsWindow(main)) return kGone;
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(ms), &result))
        return kOk;
    return IsWindow(main) ? kHung : kGone;
}

int reportAnswer(int status, int ms) {
    if (status == kGone) return fail(kGone, "the program's main window is gone");
    if (status == kHung)
        return fail(kHung, "the program did not answer a message within %d ms", ms);
    return status;
}

// After a wait that found nothing: kNone when the program is alive and
// answering, else why not.
constexpr int kAnswerCheckMs = 10000;
int nothingThere(HWND main, const char* what, int ms) {
    const int status = answers(main, kAnswerCheckMs);
    if (status != kOk) return reportAnswer(status, kAnswerCheckMs);
    return fail(kNone, "no %s came within %d ms", what, ms);
}

int noMain() { return fail(kGone, "no main window"); }

// Polls until `gone` is no window any more, for at most ms.
bool waitGone(HWND gone, int ms) {
    for (int waited = 0; waited < ms && IsWindow(gone); waited += 25) Sleep(25);
    return !IsWindow(gone);
}

struct ProcessWindows {
    DWORD processId;
    HWND found[32];
    int count;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM lParam) {
    ProcessWindows& windows = *reinterpret_cast<ProcessWindows*>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == windows.processId && IsWindowVisible(window) && windows.count < 32) {
        windows.found[windows.count++] = window;
    }
    return TRUE;
}

// The program's visible top-level windows other than its main window.
int programPopups(HWND main, HWND (&out)[32]) {
    ProcessWindows windows{};
    GetWindowThreadProcessId(main, &windows.processId);
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
    int n = 0;
    for (int i = 0; i < windows.count; ++i) {
        if (windows.found[i] != main) out[n++] = windows.found[i];
    }
    return n;
}

bool isClass(HWND window, const char* name) {
    char className[64] = "";
    GetClassNameA(window, className, sizeof className);
    return std::strcmp(className, name) == 0;
}

// A message box is a dialog with a static text of id 0xFFFF and no file name box.
HWND findMessageBox(HWND main) {
    HWND popups[32];
    const int n = programPopups(main, popups);
    for (int i = 0; i < n; ++i) {
        if (isClass(popups[i], "#32770") && GetDlgItem(popups[i], kFileNameCombo) == nullptr &&
            GetDlgItem(popups[i], kFileNameEdit) == nullptr &&
            GetDlgItem(popups[i], kMessageBoxText) != nullptr) {
            return popups[i];
        }
    }
    return nullptr;
}

HWND findFileDialog(HWND main) {
    HWND popups[32];
    const int n = programPopups(main, popups);
    for (int i = 0; i < n; ++i) {
        if (isClass(popups[i], "#32770") && (GetDlgItem(popups[i], kFileNameCombo) != nullptr ||
                                             GetDlgItem(popups[i], kFileNameEdit) != nullptr)) {
            return popups[i];
        }
    }
    return nullptr;
}

HWND waitFor(HWND (*finder)(HWND), HWND main, int ms) {
    for (int waited = 0; waited <= ms; waited += 50) {
        HWND found = finder(main);
        if (found != nullptr) return found;
        Sleep(50);
    }
    return nullptr;
}

// Every text is read through SendMessageTimeout, so a program that stops
// pumping its queue is reported as such instead of hanging the test.
// NOTE: with no window manager, Wine blocks the program's thread for 2 s each
// time one of its top-level windows is hidden (a dialog or message box
// closing), waiting for a withdrawn state that only a window manager would
// report ("wait_for_withdrawn_state ... wait timed out"); the limit leaves
// room for that.
UINT answerMs = 5000;

int readText(HWND window, char (&text)[1024]) {
    text[0] = '\0';
    if (window == nullptr || !IsWindow(window)) return noMain();
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, answerMs, &copied)) {
        return reportAnswer(IsWindow(window) ? kHung : kGone, static_cast<int>(answerMs));
    }
    return kOk;
}

int printText(HWND window) {
    char text[1024];
    const int status = readText(window, text);
    if (status == kOk) emit("%s\n", text);
    return status;
}

HWND childOfClass(HWND parent, const char* className) {
    return FindWindowExA(parent, nullptr, className, nullptr);
}

void printRect(const char* name, const RECT& r) {
    emit("%s %ld %ld %ld %ld\n", name, r.left, r.top, r.right, r.bottom);
}

// Sends a message whose lParam is a buffer the control writes into; that
// buffer must live in the program's own process, so it is made there and
// copied back. Returns the message's result, or 0 when the program's memory
// cannot be reached.
LRESULT askRemote(HWND control, UINT message, WPARAM wParam, void* out, SIZE_T size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(control, &pid);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr) return 0;
    void* remote = VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
    LRESULT result = 0;
    if (remote != nullptr) {
        result = SendMessageA(control, message, wParam, reinterpret_cast<LPARAM>(remote));
        ReadProcessMemory(process, remote, out, size, nullptr);
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return result;
}

int geometry(const Args&) {
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    RECT r;
    GetWindowRect(main, &r);
    printRect("window", r);
    GetClientRect(main, &r);
    POINT origin{0, 0};
    ClientToScreen(main, &origin);
    printRect("client", r);
    emit("client-origin %ld %ld\n", origin.x, origin.y);
    emit("style %08lx\nexstyle %08lx\n", GetWindowLongA(main, GWL_STYLE),
         GetWindowLongA(main, GWL_EXSTYLE));
    HWND pane = childOfClass(main, "ChildWindow");
    if (pane != nullptr) {
        GetWindowRect(pane, &r);
        printRect("pane-window", r);
        GetClientRect(pane, &r);
        printRect("pane-client", r);
        POINT paneOrigin{0, 0};
        ClientToScreen(pane, &paneOrigin);
        emit("pane-origin %ld %ld\n", paneOrigin.x, paneOrigin.y);
        emit("pane-style %08lx %08lx\n", GetWindowLongA(pane, GWL_STYLE),
             GetWindowLongA(pane, GWL_EXSTYLE));
    }
    HWND toolbar = childOfClass(main, TOOLBARCLASSNAMEA);
    if (toolbar != nullptr) {
        GetWindowRect(toolbar, &r);
        printRect("toolbar", r);
        emit("toolbar-id %d\n", GetDlgCtrlID(toolbar));
    }
    HWND status = childOfClass(main, STATUSCLASSNAMEA);
    if (status != nullptr) {
        GetWindowRect(status, &r);
        printRect("status", r);
        int edges[4] = {};
        const int parts = static_cast<int>(askRemote(status, SB_GETPARTS, 4, edges, sizeof edges));
        emit("status-parts %d %d %d\n", parts, edges[0], edges[1]);
        // Part 0's rectangle on the screen, its sunken edge included.
        RECT part{};
        askRemote(status, SB_GETRECT, 0, &part, sizeof part);
        MapWindowPoints(status, nullptr, reinterpret_cast<POINT*>(&part), 2);
        printRect("status-part0", part);
    }
    HMENU menu = GetMenu(main);
    emit("menu %s\n", menu != nullptr ? "yes" : "no");
    emit("iconic %s\n", IsIconic(main) ? "yes" : "no");
    return kOk;
}

// TB_GETBUTTON and TB_GETITEMRECT write into the caller's memory, so the
// buffer must live in the program's own process.
int toolbarButtons(const Args&) {
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    HWND toolbar = childOfClass(main, TOOLBARCLASSNAMEA);
    if (toolbar == nullptr) return fail(kNone, "no toolbar");
    DWORD pid = 0;
    GetWindowThreadProcessId(toolbar, &pid);
    HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr)
        return fail(kMisuse, "cannot open the program's process (%lu)", GetLastError());
    void* remote = VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
    const int count = static_cast<int>(SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        TBBUTTON button{};
        RECT rect{};
        SendMessageA(toolbar, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(remote));
        ReadProcessMemory(process, remote, &button, sizeof button, nullptr);
        SendMessageA(toolbar, TB_GETITEMRECT, i, reinterpret_cast<LPARAM>(remote));
        ReadProcessMemory(process, remote, &rect, sizeof rect, nullptr);
        MapWindowPoints(toolbar, nullptr, reinterpret_cast<POINT*>(&rect), 2);
        emit("%d %d %d %d %d %ld %ld %ld %ld\n", i, button.iBitmap, button.idCommand,
             button.fsStyle, button.fsState, rect.left, rect.top, rect.right, rect.bottom);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return kOk;
}

WORD virtualKey(const char* name) {
    struct Named {
        const char* name;
        WORD key;
    };
    static const Named keys[] = {
        {"ctrl", VK_CONTROL}, {"alt", VK_MENU},     {"shift", VK_SHIFT},   {"f1", VK_F1},
        {"f4", VK_F4},        {"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"tab", VK_TAB},
        {"space", VK_SPACE},  {"down", VK_DOWN},    {"up", VK_UP},         {"left", VK_LEFT},
        {"right", VK_RIGHT},
    };
    for (const Named& k : keys) {
        if (_stricmp(k.name, name) == 0) return k.key;
    }
    if (std::strlen(name) == 1) return static_cast<WORD>(VkKeyScanA(name[0]) & 0xFF);
    return 0;
}

void sendKey(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
    Sleep(20);
}

// "ctrl+s": every key down in order, then up in reverse.
int pressChord(const char* spec) {
    char copy[64];
    std::strncpy(copy, spec, sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    WORD keys[4];
    int n = 0;
    for (char* part = std::strtok(copy, "+"); part != nullptr && n < 4;
         part = std::strtok(nullptr, "+")) {
        keys[n] = virtualKey(part);
        if (keys[n] == 0) {
            return fail(kMisuse, "unknown key %s", part);
        }
        ++n;
    }
    for (int i = 0; i < n; ++i) sendKey(keys[i], false);
    for (int i = n - 1; i >= 0; --i) sendKey(keys[i], true);
    return kOk;
}

// Keys go to the foreground window, whichever it is.
int pressKeys(const Args& a) {
    for (int i = 0; i < a.count; ++i) {
        const int status = pressChord(a[i]);
        if (status != kOk) return status;
    }
    return kOk;
}

// NOTE: under Wine the desktop names the new foreground window at once,
// while the program's thread takes its activation, and so its keyboard
// focus, a moment later; and X's focus events for a window that has just
// gone (a program killed while in front) can still take the activation
// away again. Keys sent in between are lost. So the window counts as in
// front once its thread has made it active, given a window the focus, and
// kept both for a while.
bool inFront(HWND main) {
    if (GetForegroundWindow() != main) return false;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info) &&
           info.hwndActive == main && info.hwndFocus != nullptr;
}

int bringToFront(const Args& a) {
    const int ms = a.ms(0);
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    const int steady = 100;
    int inFrontFor = 0;
    SetForegroundWindow(main);
    for (int waited = 0; waited < ms; waited += 25) {
        if (!inFront(main)) {
            // Taken away again: asked for once more.
            if (inFrontFor > 0) SetForegroundWindow(main);
            inFrontFor = 0;
        } else if ((inFrontFor += 25) > steady) {
            return kOk;
        }
        Sleep(25);
    }
    return fail(kNone, "the main window was not in front with the focus for %d ms within %d ms",
                steady, ms);
}

// Icon handles do not cross processes, so the box's icon is recognised by
// its pixels on the screen: each stock icon is drawn on the same background
// and the closest match wins.
int iconDifference(const DWORD* shot, int w, int h, HICON icon, HDC mem, DWORD* canvas) {
    for (int i = 0; i < w * h; ++i) canvas[i] = shot[0];
    DrawIconEx(mem, 0, 0, icon, w, h, 0, nullptr, DI_NORMAL);
    GdiFlush();
    int differing = 0;
    for (int i = 0; i < w * h; ++i) {
        if ((canvas[i] & 0xFFFFFF) != (shot[i] & 0xFFFFFF)) ++differing;
    }
    return differing;
}

const char* iconName(HWND box) {
    HWND iconControl = nullptr;
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (isClass(child, "Static") &&
            (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            iconControl = child;
        }
    }
    if (iconControl == nullptr) return "none";
    RECT r;
    GetWindowRect(iconControl, &r);
    const int w = GetSystemMetrics(SM_CXICON);
    const int h = GetSystemMetrics(SM_CYICON);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP canvasBitmap = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, canvasBitmap);
    DWORD* canvas = static_cast<DWORD*>(bits);
    static DWORD shot[256 * 256];
    struct Stock {
        const char* name;
        LPCSTR id;
    };
    static const Stock stock[] = {{"warning", IDI_WARNING},
                                  {"error", IDI_ERROR},
                                  {"information", IDI_INFORMATION},
                                  {"question", IDI_QUESTION}};
    const char* best = "other";
    // The box may not be painted yet when it is first found.
    for (int attempt = 0; attempt < 40 && w * h <= 256 * 256; ++attempt) {
        BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        GdiFlush();
        std::memcpy(shot, canvas, sizeof(DWORD) * w * h);
        int bestDifference = w * h / 10;
        for (const Stock& candidate : stock) {
            const int difference =
                iconDifference(shot, w, h, LoadIconA(nullptr, candidate.id), mem, canvas);
            if (difference < bestDifference) {
                bestDifference = difference;
                best = candidate.name;
            }
        }
        if (std::strcmp(best, "other") != 0) break;
        Sleep(100);
    }
    SelectObject(mem, old);
    DeleteObject(canvasBitmap);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return best;
}

int waitBox(const Args& a) {
    const int ms = a.ms(0);
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    HWND box = waitFor(findMessageBox, main, ms);
    if (box == nullptr) return nothingThere(main, "message box", ms);
    char caption[256] = "";
    char text[1024] = "";
    GetWindowTextA(box, caption, sizeof caption);
    GetDlgItemTextA(box, kMessageBoxText, text, sizeof text);
    HWND owner = GetWindow(box, GW_OWNER);
    emit("%s|%s|%s|%s\n", caption, iconName(box), owner == main ? "owned" : "unowned", text);
    return kOk;
}

int waitDialog(const Args& a) {
    const int ms = a.ms(0);
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    HWND dialog = waitFor(findFileDialog, main, ms);
    if (dialog == nullptr) return nothingThere(main, "open or save dialog", ms);
    return printText(dialog);
}

int dialogFile(const Args& a) {
    const char* name = a[0];
    const int ms = a.ms(1);
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    HWND dialog = waitFor(findFileDialog, main, ms);
    if (dialog == nullptr)
        return fail(kNone, "dialog-file: no open or save dialog came within %d ms", ms);
    HWND box = GetDlgItem(dialog, kFileNameCombo);
    if (box == nullptr) box = GetDlgItem(dialog, kFileNameEdit);
    SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name));
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    return kOk;
}

int dialogName(const Args&) {
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    HWND dialog = findFileDialog(main);
    if (dialog == nullptr) return fail(kNone, "dialog-name: no open or save dialog is up");
    HWND box = GetDlgItem(dialog, kFileNameCombo);
    if (box == nullptr) box = GetDlgItem(dialog, kFileNameEdit);
    return printText(box);
}

BOOL CALLBACK findFileList(HWND window, LPARAM lParam) {
    if (!isClass(window, "SysListView32")) return TRUE;
    *reinterpret_cast<HWND*>(lParam) = window;
    return FALSE;
}

// The list view inside the dialog's shell view: LVS_SINGLESEL in its style
// means only one file can be selected.
int dialogListStyle(const Args&) {
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    HWND dialog = findFileDialog(main);
    if (dialog == nullptr) return fail(kNone, "dialog-list-style: no open or save dialog is up");
    HWND list = nullptr;
    EnumChildWindows(dialog, findFileList, reinterpret_cast<LPARAM>(&list));
    if (list == nullptr) return fail(kNone, "dialog-list-style: the dialog shows no list of files");
    emit("%08lx\n", GetWindowLongA(list, GWL_STYLE));
    return kOk;
}

// Presses a button of the program's message box (or the open/save dialog)
// and waits until the window is gone. A box asking a question (the Save As
// dialog's overwrite prompt) has no OK.
int pressAndWaitGone(HWND window, int id, const char* command, const char* what, int ms) {
    if (window == nullptr || GetDlgItem(window, id) == nullptr) {
        return fail(kNone, "%s: no %s is up", command, what);
    }
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
    if (waitGone(window, ms)) return kOk;
    return fail(kNone, "%s: the %s was still up after %d ms", command, what, ms);
}

int closeBox(const Args& a) {
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    return pressAndWaitGone(findMessageBox(main), IDOK, "close-box",
                            "message box with an OK button", a.ms(0));
}

int dialogCancel(const Args& a) {
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    return pressAndWaitGone(findFileDialog(main), IDCANCEL, "dialog-cancel", "open or save dialog",
                            a.ms(0));
}

int pressBoxButton(const Args& a) {
    const char* name = a[0];
    struct Named {
        const char* name;
        int id;
    };
    static const Named buttons[] = {
        {"ok", IDOK}, {"yes", IDYES}, {"no", IDNO}, {"cancel", IDCANCEL}};
    int id = 0;
    for (const Named& b : buttons) {
        if (_stricmp(b.name, name) == 0) id = b.id;
    }
    if (id == 0) return fail(kMisuse, "box-button: no button %s", name);
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    char what[64];
    std::snprintf(what, sizeof what, "message box with a %s button", name);
    return pressAndWaitGone(findMessageBox(main), id, "box-button", what, a.ms(1));
}

int printAttributes(const Args& a) {
    const DWORD attributes = GetFileAttributesA(a[0]);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return fail(kNone, "no file %s (%lu)", a[0], GetLastError());
    emit("%08lx\n", attributes);
    return kOk;
}

// Another Windows program holding the file open and sharing it with nobody.
int holdFile(const Args& a) {
    HANDLE file = CreateFileA(a[0], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(kNone, "cannot open %s (%lu)", a[0], GetLastError());
    emit("held\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(a.number(1, 0)));
    CloseHandle(file);
    return kOk;
}

// What a console shows, line by line without the blanks that pad it, up to
// the cursor's line, in UTF-8: a name beyond the ANSI code page is seen as
// it is shown.
void printConsoleScreen() {
    HANDLE screen =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
        emit("screen unreadable %lu\n", GetLastError());
        return;
    }
    static wchar_t row[1024];
    static char text[3 * 1024 + 1];
    const SHORT width = info.dwSize.X < SHORT(1024) ? info.dwSize.X : SHORT(1023);
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, row, width, COORD{0, y}, &read);
        while (read > 0 && row[read - 1] == L' ') --read;
        const int n = WideCharToMultiByte(CP_UTF8, 0, row, static_cast<int>(read), text,
                                          sizeof text - 1, nullptr, nullptr);
        text[n > 0 ? n : 0] = '\0';
        if (read > 0) emit("screen %s\n", text);
    }
    CloseHandle(screen);
}

void pressConsoleKey() {
    HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    INPUT_RECORD key[2] = {};
    for (int i = 0; i < 2; ++i) {
        key[i].EventType = KEY_EVENT;
        key[i].Event.KeyEvent.bKeyDown = i == 0;
        key[i].Event.KeyEvent.wRepeatCount = 1;
        key[i].Event.KeyEvent.wVirtualKeyCode = 'X';
        key[i].Event.KeyEvent.uChar.AsciiChar = 'x';
    }
    DWORD written = 0;
    if (input == INVALID_HANDLE_VALUE || !WriteConsoleInputA(input, key, 2, &written)) {
        emit("key not written %lu\n", GetLastError());
    }
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
}

// Runs a command line in a console of its own, as Explorer starts a console
// program. HOW "key": once it has run SETTLE-MS, joins its console, prints
// "screen LINE" for each line shown there and presses a key in it ("ended"
// if it had ended before); "none": touches nothing; "nul": its input is the
// NUL device. Then "exit STATUS", or "still running" after MS (and ends it).
int runInOwnConsole(const Args& a) {
    const char* how = a[0];
    const int settleMs = a.number(1, 0);
    const int ms = a.number(2, 0);
    const char* folder = a[3];
    const char* commandLine = a[4];
    const bool pressKey = std::strcmp(how, "key") == 0;
    const bool nulInput = std::strcmp(how, "nul") == 0;
    if (!pressKey && !nulInput && std::strcmp(how, "none") != 0)
        return fail(kMisuse, "console: no way %s", how);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nul = INVALID_HANDLE_VALUE;
    if (nulInput) {
        nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
    }
    static char line[4096];
    lstrcpynA(line, commandLine, sizeof line);
    PROCESS_INFORMATION process;
    // In a job, so that a program still running at the end goes with all it
    // started (cmd.exe's child too).
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, nulInput,
                        CREATE_NEW_CONSOLE | CREATE_SUSPENDED, nullptr, folder, &startup,
                        &process)) {
        return fail(kNone, "cannot start %s (%lu)", commandLine, GetLastError());
    }
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (pressKey) {
        if (WaitForSingleObject(process.hProcess, settleMs) == WAIT_OBJECT_0) {
            emit("ended\n");
        } else if (FreeConsole(), !AttachConsole(process.dwProcessId)) {
            emit("cannot join its console %lu\n", GetLastError());
        } else {
            printConsoleScreen();
            pressConsoleKey();
            FreeConsole();
        }
    }
    DWORD status = 0;
    if (WaitForSingleObject(process.hProcess, ms) != WAIT_OBJECT_0) {
        emit("still running\n");
        TerminateJobObject(job, 255);
    } else if (GetExitCodeProcess(process.hProcess, &status)) {
        emit("exit %lu\n", status);
    }
    TerminateJobObject(job, 255);
    CloseHandle(job);
    CloseHandle(process.hProcess);
    return kOk;
}

// With no program there is nothing to list: the session's warm-up runs this
// alone, to start Wine's desktop before any test.
int listDialogs(const Args&) {
    HWND main = findMainWindow();
    if (main == nullptr) return fail(kNone, "no main window");
    HWND popups[32];
    const int n = programPopups(main, popups);
    for (int i = 0; i < n; ++i) {
        char className[64] = "";
        char title[256] = "";
        GetClassNameA(popups[i], className, sizeof className);
        GetWindowTextA(popups[i], title, sizeof title);
        emit("%s|%s\n", className, title);
    }
    return kOk;
}

void dumpMenu(HMENU menu, int depth) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[256] = "";
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_SUBMENU;
        info.dwTypeData = text;
        info.cch = sizeof text;
        GetMenuItemInfoA(menu, i, TRUE, &info);
        emit("menu %d ", depth);
        if (info.fType & MFT_SEPARATOR) {
            emit("separator\n");
        } else {
            emit("%u ", info.wID);
            for (const char* p = text; *p != '\0'; ++p) {
                if (*p == '\t') emit("\\t");
                else emit("%c", *p);
            }
            emit("\n");
        }
        if (info.hSubMenu != nullptr) dumpMenu(info.hSubMenu, depth + 1);
    }
}

// Another process cannot read the program's menu under Wine, so the
// resources are read from the executable itself.
int dumpResources(HMODULE module) {
    HMENU menu = LoadMenuA(module, MAKEINTRESOURCEA(102));
    if (menu == nullptr) return fail(kNone, "no menu 102");
    // The top-level pop-ups report their ids as submenu handles; print 0.
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[256] = "";
        GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
        emit("popup %s\n", text);
        dumpMenu(GetSubMenu(menu, i), 1);
    }
    HACCEL table = LoadAcceleratorsA(module, MAKEINTRESOURCEA(103));
    if (table == nullptr) return fail(kNone, "no accelerator table 103");
    ACCEL entries[16];
    const int n = CopyAcceleratorTableA(table, entries, 16);
    for (int i = 0; i < n; ++i) {
        emit("accel %u %u %u\n", entries[i].fVirt, entries[i].key, entries[i].cmd);
    }
    HRSRC bitmap = FindResourceA(module, MAKEINTRESOURCEA(101), MAKEINTRESOURCEA(2));
    emit("bitmap %lu\n", bitmap != nullptr ? SizeofResource(module, bitmap) : 0UL);
    return kOk;
}

int dumpResources(const Args& a) {
    HMODULE module = LoadLibraryExA(a[0], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return fail(kNone, "cannot load %s (%lu)", a[0], GetLastError());
    const int status = dumpResources(module);
    FreeLibrary(module);
    return status;
}

// Read with the calls Explorer's Details page makes, so what is printed is
// what a user is shown.
int dumpVersion(const Args& a) {
    const char* exe = a[0];
    static char block[16384];
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe, &ignored);
    if (size == 0 || size > sizeof block || !GetFileVersionInfoA(exe, 0, sizeof block, block)) {
        return fail(kNone, "no version block in %s", exe);
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block, "\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof *fixed || fixed->dwSignature != VS_FFI_SIGNATURE) {
        return fail(kNone, "no fixed file information in %s", exe);
    }
    emit("file-version %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
         LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
         LOWORD(fixed->dwFileVersionLS));
    emit("product-version %u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
         LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
         LOWORD(fixed->dwProductVersionLS));
    emit("file-type %lu\n", fixed->dwFileType);
    WORD* translation = nullptr;
    if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
        length < 2 * sizeof(WORD)) {
        return fail(kNone, "no translation in %s", exe);
    }
    emit("translation %04x %u\n", translation[0], translation[1]);
    static const char* const kNames[] = {"CompanyName",  "FileDescription", "FileVersion",
                                         "InternalName", "LegalCopyright",  "OriginalFilename",
                                         "ProductName",  "ProductVersion"};
    for (const char* name : kNames) {
        char query[128];
        wsprintfA(query, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], name);
        char* value = nullptr;
        if (VerQueryValueA(block, query, reinterpret_cast<void**>(&value), &length) && length > 0) {
            emit("%s %s\n", name, value);
        }
    }
    return kOk;
}

// The status bar only ever holds its start text or a cell in the move form.
// Anything else will never turn into the awaited text, so waiting the whole
// wait for it would only hide the fault behind a long timeout.
bool statusInForm(const char* text) {
    if (std::strcmp(text, "X: 0  Y: 0") == 0) return true;
    int x = 0;
    int y = 0;
    if (std::sscanf(text, " X: %d Y: %d", &x, &y) != 2) return false;
    char rebuilt[64];
    std::snprintf(rebuilt, sizeof rebuilt, " X: %d Y: %d", x, y);
    return std::strcmp(rebuilt, text) == 0;
}

HWND statusBar() {
    HWND main = findMainWindow();
    return main != nullptr ? childOfClass(main, STATUSCLASSNAMEA) : nullptr;
}

int waitWindow(const Args& a) {
    const int ms = a.ms(0);
    for (int waited = 0; waited <= ms; waited += 50) {
        HWND main = findMainWindow();
        if (main != nullptr && IsWindowVisible(main)) {
            emit("%p\n", static_cast<void*>(main));
            return kOk;
        }
        Sleep(50);
    }
    return fail(kNone, "no main window came within %d ms", ms);
}

int waitNoWindow(const Args& a) {
    const int ms = a.ms(0);
    for (int waited = 0; waited <= ms; waited += 50) {
        if (findMainWindow() == nullptr) return kOk;
        Sleep(50);
    }
    return fail(kNone, "the main window was still there after %d ms", ms);
}

int caption(const Args&) { return printText(findMainWindow()); }

int status(const Args&) {
    if (findMainWindow() == nullptr) return noMain();
    HWND bar = statusBar();
    return bar != nullptr ? printText(bar) : fail(kNone, "no status bar");
}

int alive(const Args& a) {
    const int ms = a.ms(0);
    return reportAnswer(answers(findMainWindow(), ms), ms);
}

int showCommand(int command) {
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    PostMessageA(main, WM_SYSCOMMAND, command, 0);
    return kOk;
}

int minimize(const Args&) { return showCommand(SC_MINIMIZE); }

int restore(const Args&) { return showCommand(SC_RESTORE); }

// Until part 0 of the status bar reads TEXT; else the last text seen.
int waitStatus(const Args& a) {
    const int ms = a.number(0, 0);
    const char* text = a[1];
    if (findMainWindow() == nullptr) return noMain();
    HWND bar = statusBar();
    if (bar == nullptr) return fail(kNone, "no status bar");
    const DWORD start = GetTickCount();
    char seen[1024];
    for (;;) {
        const int read = readText(bar, seen);
        if (read != kOk) return read;
        if (std::strcmp(seen, text) == 0) return kOk;
        if (!statusInForm(seen)) {
            emit("%s\n", seen);
            return fail(kMalformed, "the status bar reads a text in neither of its forms");
        }
        if (GetTickCount() - start > static_cast<DWORD>(ms)) {
            emit("%s\n", seen);
            return fail(kNone, "the status bar did not read the text within %d ms", ms);
        }
        Sleep(1);
    }
}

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
    {"key", "SPEC...", 1, -1, pressKeys,
     "SendInput to the foreground window; SPEC like ctrl+s, f1, alt+f4"},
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
    {"hold", "PATH MS", 2, 2, holdFile,
     "opens PATH sharing nothing, prints \"held\", keeps it MS ms"},
    {"resources", "EXE", 1, 1, dumpResources,
     "menu 102, accelerator table 103 and bitmap 101 of EXE"},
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
