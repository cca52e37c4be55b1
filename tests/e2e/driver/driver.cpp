// The end-to-end tests' eyes and hands inside Wine: a console program that
// reads what a user of Tilvane sees (captions, status text, message boxes,
// toolbar buttons, dialogs) and presses keys, one command per run.
//
//   driver wait-window [ms]          prints the main window's handle once it exists
//   driver wait-gone [ms]            waits until no main window exists
//   driver caption                   the main window's caption
//   driver status                    the status bar's part 0
//   driver geometry                  window, client, pane, toolbar and status rectangles (part 0's
//                                    too), status part edges, styles
//   driver toolbar                   one line per toolbar button: index image command style state screen-rect
//   driver key SPEC...               SendInput to the foreground window; SPEC like ctrl+s, f1, alt+f4
//   driver foreground [ms]           brings the main window to the foreground
//   driver alive [ms]                the main window exists and answers a message within ms
//   driver wait-box [ms]             prints "caption|icon|text" of the program's next message box
//   driver close-box [ms]            presses OK on the program's message box, waits until it is gone
//   driver wait-dialog [ms]          prints the title of the open/save dialog once it is up
//   driver dialog-file NAME [ms]     types NAME into the dialog's file name box and confirms
//   driver dialog-cancel [ms]        cancels the open/save dialog, waits until it is gone
//   driver dialog-name               the text of the open/save dialog's file name box
//   driver dialog-list-style         the window style of the open/save dialog's file list, in hex
//   driver box-button yes|no|ok [ms] presses that button on the program's message box
//   driver attributes PATH           GetFileAttributesA of PATH in hex
//   driver hold PATH MS              opens PATH sharing nothing, prints "held", keeps it MS ms
//   driver dialogs                   lists every visible top-level window of the program
//   driver resources EXE             dumps menu 102 and accelerator table 103 of EXE
//   driver version EXE               EXE's version block as Explorer reads it: the fixed file and
//                                    product versions, then one "Name value" line per string
//   driver minimize | restore        as the window's system menu would
//   driver console HOW SETTLE-MS MS DIR COMMAND-LINE
//                                    runs COMMAND-LINE in DIR in a console of its own, as Explorer
//                                    starts a console program. HOW "key": once it has run SETTLE-MS,
//                                    joins its console, prints "screen LINE" for each line shown
//                                    there and presses a key in it ("ended" if it had ended before);
//                                    "none": touches nothing; "nul": its input is the NUL device.
//                                    Then "exit STATUS", or "still running" after MS (and ends it).
//   driver serve [answer-ms front-ms] stays up and runs the commands below, one a line from stdin,
//                                    answering each with one line on stdout (for tests that need
//                                    thousands of round trips, where starting a process each time
//                                    would cost more than the step itself):
//       wait-status MS TEXT          until part 0 of the status bar reads TEXT (the rest of the
//                                    line, blanks included): "ok ELAPSED_MS", or "timeout LAST";
//                                    "malformed SEEN" at once for a text in neither status form
//       caption                      "ok CAPTION"
//       key SPEC...                  foreground, then as driver key: "ok"
//     A program that has gone answers "gone", one that does not answer a message
//     within answer-ms "hung"; a main window that does not come to the front
//     within front-ms "error not in front".
//
// Exit status 0 on success, 1 when what was asked for is not there, 2 on
// misuse, 3 when the program's main window is gone, 4 when it does not answer.
// A wait that runs out says which on stderr. The waits' lengths come from the
// tests (tilvane.py), which scale them for slow machines.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kDefaultWaitMs = 10000;
constexpr int kFileNameCombo = 1148;
constexpr int kFileNameEdit = 1152;
constexpr int kMessageBoxText = 0xFFFF;

constexpr int kGone = 3;
constexpr int kHung = 4;

HWND findMainWindow() { return FindWindowA("MainWindow", nullptr); }

int waitMs(int argc, char** argv, int index) {
    return argc > index ? std::atoi(argv[index]) : kDefaultWaitMs;
}

// A message round trip to the main window: kGone when it no longer exists,
// kHung when it does not answer within ms, 0 when it does. "Nothing is there"
// means something only when this holds.
int answers(HWND main, int ms) {
    if (main == nullptr || !IsWindow(main)) return kGone;
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(ms), &result)) return 0;
    return IsWindow(main) ? kHung : kGone;
}

int reportAnswer(int status, int ms) {
    if (status == kGone) std::fprintf(stderr, "driver: the program's main window is gone\n");
    if (status == kHung) std::fprintf(stderr, "driver: the program did not answer a message within %d ms\n", ms);
    return status;
}

// After a wait that found nothing: 1 when the program is alive and answering,
// else why not.
constexpr int kAnswerCheckMs = 10000;
int nothingThere(HWND main) {
    const int status = answers(main, kAnswerCheckMs);
    return status == 0 ? 1 : reportAnswer(status, kAnswerCheckMs);
}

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
        if (isClass(popups[i], "#32770") &&
            (GetDlgItem(popups[i], kFileNameCombo) != nullptr ||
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

HWND requireMain() {
    HWND main = findMainWindow();
    if (main == nullptr) std::fprintf(stderr, "driver: no main window\n");
    return main;
}

int noMain() { return reportAnswer(kGone, 0); }

void printText(HWND window) {
    char text[1024] = "";
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    std::printf("%s\n", text);
}

HWND childOfClass(HWND parent, const char* className) {
    return FindWindowExA(parent, nullptr, className, nullptr);
}

void printRect(const char* name, const RECT& r) {
    std::printf("%s %ld %ld %ld %ld\n", name, r.left, r.top, r.right, r.bottom);
}

// Sends a message whose lParam is a buffer the control writes into; that
// buffer must live in the program's own process, so it is made there and
// copied back. Returns the message's result, or 0 when the program's memory
// cannot be reached.
LRESULT askRemote(HWND control, UINT message, WPARAM wParam, void* out, SIZE_T size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(control, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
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

int geometry() {
    HWND main = requireMain();
    if (main == nullptr) return 1;
    RECT r;
    GetWindowRect(main, &r);
    printRect("window", r);
    GetClientRect(main, &r);
    POINT origin{0, 0};
    ClientToScreen(main, &origin);
    printRect("client", r);
    std::printf("client-origin %ld %ld\n", origin.x, origin.y);
    std::printf("style %08lx\nexstyle %08lx\n", GetWindowLongA(main, GWL_STYLE),
                GetWindowLongA(main, GWL_EXSTYLE));
    HWND pane = childOfClass(main, "ChildWindow");
    if (pane != nullptr) {
        GetWindowRect(pane, &r);
        printRect("pane-window", r);
        GetClientRect(pane, &r);
        printRect("pane-client", r);
        POINT paneOrigin{0, 0};
        ClientToScreen(pane, &paneOrigin);
        std::printf("pane-origin %ld %ld\n", paneOrigin.x, paneOrigin.y);
        std::printf("pane-style %08lx %08lx\n", GetWindowLongA(pane, GWL_STYLE),
                    GetWindowLongA(pane, GWL_EXSTYLE));
    }
    HWND toolbar = childOfClass(main, TOOLBARCLASSNAMEA);
    if (toolbar != nullptr) {
        GetWindowRect(toolbar, &r);
        printRect("toolbar", r);
        std::printf("toolbar-id %d\n", GetDlgCtrlID(toolbar));
    }
    HWND status = childOfClass(main, STATUSCLASSNAMEA);
    if (status != nullptr) {
        GetWindowRect(status, &r);
        printRect("status", r);
        int edges[4] = {};
        const int parts = static_cast<int>(askRemote(status, SB_GETPARTS, 4, edges, sizeof edges));
        std::printf("status-parts %d %d %d\n", parts, edges[0], edges[1]);
        // Part 0's rectangle on the screen, its sunken edge included.
        RECT part{};
        askRemote(status, SB_GETRECT, 0, &part, sizeof part);
        MapWindowPoints(status, nullptr, reinterpret_cast<POINT*>(&part), 2);
        printRect("status-part0", part);
    }
    HMENU menu = GetMenu(main);
    std::printf("menu %s\n", menu != nullptr ? "yes" : "no");
    std::printf("iconic %s\n", IsIconic(main) ? "yes" : "no");
    return 0;
}

// TB_GETBUTTON and TB_GETITEMRECT write into the caller's memory, so the
// buffer must live in the program's own process.
int toolbarButtons() {
    HWND main = requireMain();
    if (main == nullptr) return 1;
    HWND toolbar = childOfClass(main, TOOLBARCLASSNAMEA);
    if (toolbar == nullptr) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(toolbar, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr) return 1;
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
        std::printf("%d %d %d %d %d %ld %ld %ld %ld\n", i, button.iBitmap, button.idCommand,
                    button.fsStyle, button.fsState, rect.left, rect.top, rect.right, rect.bottom);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return 0;
}

WORD virtualKey(const char* name) {
    struct Named {
        const char* name;
        WORD key;
    };
    static const Named keys[] = {
        {"ctrl", VK_CONTROL}, {"alt", VK_MENU}, {"shift", VK_SHIFT}, {"f1", VK_F1},
        {"f4", VK_F4}, {"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"tab", VK_TAB},
        {"space", VK_SPACE}, {"down", VK_DOWN}, {"up", VK_UP}, {"left", VK_LEFT}, {"right", VK_RIGHT},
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
    for (char* part = std::strtok(copy, "+"); part != nullptr && n < 4; part = std::strtok(nullptr, "+")) {
        keys[n] = virtualKey(part);
        if (keys[n] == 0) {
            std::fprintf(stderr, "driver: unknown key %s\n", part);
            return 2;
        }
        ++n;
    }
    for (int i = 0; i < n; ++i) sendKey(keys[i], false);
    for (int i = n - 1; i >= 0; --i) sendKey(keys[i], true);
    return 0;
}

int bringToFront(int ms) {
    HWND main = requireMain();
    if (main == nullptr) return noMain();
    SetForegroundWindow(main);
    for (int waited = 0; waited < ms && GetForegroundWindow() != main; waited += 25) Sleep(25);
    if (GetForegroundWindow() == main) return 0;
    std::fprintf(stderr, "driver: the main window was not in front after %d ms\n", ms);
    return 1;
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
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (isClass(child, "Static") && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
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
    static const Stock stock[] = {{"warning", IDI_WARNING}, {"error", IDI_ERROR},
                                  {"information", IDI_INFORMATION}, {"question", IDI_QUESTION}};
    const char* best = "other";
    // The box may not be painted yet when it is first found.
    for (int attempt = 0; attempt < 40 && w * h <= 256 * 256; ++attempt) {
        BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        GdiFlush();
        std::memcpy(shot, canvas, sizeof(DWORD) * w * h);
        int bestDifference = w * h / 10;
        for (const Stock& candidate : stock) {
            const int difference = iconDifference(shot, w, h, LoadIconA(nullptr, candidate.id), mem, canvas);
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

int waitBox(int ms) {
    HWND main = requireMain();
    if (main == nullptr) return noMain();
    HWND box = waitFor(findMessageBox, main, ms);
    if (box == nullptr) return nothingThere(main);
    char caption[256] = "";
    char text[1024] = "";
    GetWindowTextA(box, caption, sizeof caption);
    GetDlgItemTextA(box, kMessageBoxText, text, sizeof text);
    HWND owner = GetWindow(box, GW_OWNER);
    std::printf("%s|%s|%s|%s\n", caption, iconName(box), owner == main ? "owned" : "unowned", text);
    return 0;
}

int closeBox(int ms) {
    HWND main = requireMain();
    if (main == nullptr) return noMain();
    HWND box = findMessageBox(main);
    if (box == nullptr || GetDlgItem(box, IDOK) == nullptr) {
        std::fprintf(stderr, "driver: close-box: no message box with an OK button is up\n");
        return 1;
    }
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    if (waitGone(box, ms)) return 0;
    std::fprintf(stderr, "driver: close-box: the message box was still up after %d ms\n", ms);
    return 1;
}

int waitDialog(int ms) {
    HWND main = requireMain();
    if (main == nullptr) return noMain();
    HWND dialog = waitFor(findFileDialog, main, ms);
    if (dialog == nullptr) return nothingThere(main);
    printText(dialog);
    return 0;
}

int dialogFile(const char* name, int ms) {
    HWND main = requireMain();
    if (main == nullptr) return noMain();
    HWND dialog = waitFor(findFileDialog, main, ms);
    if (dialog == nullptr) {
        std::fprintf(stderr, "driver: dialog-file: no open or save dialog came within %d ms\n", ms);
        return 1;
    }
    HWND box = GetDlgItem(dialog, kFileNameCombo);
    if (box == nullptr) box = GetDlgItem(dialog, kFileNameEdit);
    SendMessageA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name));
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    return 0;
}

int dialogCancel(int ms) {
    HWND main = requireMain();
    if (main == nullptr) return noMain();
    HWND dialog = findFileDialog(main);
    if (dialog == nullptr) {
        std::fprintf(stderr, "driver: dialog-cancel: no open or save dialog is up\n");
        return 1;
    }
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    if (waitGone(dialog, ms)) return 0;
    std::fprintf(stderr, "driver: dialog-cancel: the dialog was still up after %d ms\n", ms);
    return 1;
}

int dialogName() {
    HWND main = requireMain();
    if (main == nullptr) return 1;
    HWND dialog = findFileDialog(main);
    if (dialog == nullptr) return 1;
    HWND box = GetDlgItem(dialog, kFileNameCombo);
    if (box == nullptr) box = GetDlgItem(dialog, kFileNameEdit);
    printText(box);
    return 0;
}

BOOL CALLBACK findFileList(HWND window, LPARAM lParam) {
    if (!isClass(window, "SysListView32")) return TRUE;
    *reinterpret_cast<HWND*>(lParam) = window;
    return FALSE;
}

// The list view inside the dialog's shell view: LVS_SINGLESEL in its style
// means only one file can be selected.
int dialogListStyle() {
    HWND main = requireMain();
    if (main == nullptr) return 1;
    HWND dialog = findFileDialog(main);
    if (dialog == nullptr) return 1;
    HWND list = nullptr;
    EnumChildWindows(dialog, findFileList, reinterpret_cast<LPARAM>(&list));
    if (list == nullptr) return 1;
    std::printf("%08lx\n", GetWindowLongA(list, GWL_STYLE));
    return 0;
}

// A box asking a question (the Save As dialog's overwrite prompt) needs its
// own answer; close-box only knows OK.
int pressBoxButton(const char* name, int ms) {
    struct Named {
        const char* name;
        int id;
    };
    static const Named buttons[] = {{"ok", IDOK}, {"yes", IDYES}, {"no", IDNO}, {"cancel", IDCANCEL}};
    int id = 0;
    for (const Named& b : buttons) {
        if (_stricmp(b.name, name) == 0) id = b.id;
    }
    if (id == 0) return 2;
    HWND main = requireMain();
    if (main == nullptr) return noMain();
    HWND box = findMessageBox(main);
    if (box == nullptr || GetDlgItem(box, id) == nullptr) {
        std::fprintf(stderr, "driver: box-button: no message box with a %s button is up\n", name);
        return 1;
    }
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
    if (waitGone(box, ms)) return 0;
    std::fprintf(stderr, "driver: box-button: the message box was still up %d ms after %s\n", ms, name);
    return 1;
}

int printAttributes(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 1;
    std::printf("%08lx\n", attributes);
    return 0;
}

// Another Windows program holding the file open and sharing it with nobody.
int holdFile(const char* path, int ms) {
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "driver: cannot open %s (%lu)\n", path, GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(ms);
    CloseHandle(file);
    return 0;
}

// What a console shows, line by line without the blanks that pad it, up to
// the cursor's line.
void printConsoleScreen() {
    HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info)) {
        std::printf("screen unreadable %lu\n", GetLastError());
        return;
    }
    static char row[1024];
    const SHORT width = info.dwSize.X < SHORT(sizeof row) ? info.dwSize.X : SHORT(sizeof row - 1);
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        ReadConsoleOutputCharacterA(screen, row, width, COORD{0, y}, &read);
        while (read > 0 && row[read - 1] == ' ') --read;
        row[read] = '\0';
        if (read > 0) std::printf("screen %s\n", row);
    }
    CloseHandle(screen);
}

void pressConsoleKey() {
    HANDLE input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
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
        std::printf("key not written %lu\n", GetLastError());
    }
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
}

int runInOwnConsole(const char* how, int settleMs, int ms, const char* folder, const char* commandLine) {
    const bool pressKey = std::strcmp(how, "key") == 0;
    const bool nulInput = std::strcmp(how, "nul") == 0;
    if (!pressKey && !nulInput && std::strcmp(how, "none") != 0) return 2;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE nul = INVALID_HANDLE_VALUE;
    if (nulInput) {
        nul = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                          nullptr);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul;
    }
    static char line[4096];
    lstrcpynA(line, commandLine, sizeof line);
    PROCESS_INFORMATION process;
    // In a job, so that a program still running at the end goes with all it
    // started (cmd.exe's child too).
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (!CreateProcessA(nullptr, line, nullptr, nullptr, nulInput, CREATE_NEW_CONSOLE | CREATE_SUSPENDED, nullptr,
                        folder, &startup, &process)) {
        std::fprintf(stderr, "driver: cannot start %s (%lu)\n", commandLine, GetLastError());
        return 1;
    }
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (pressKey) {
        if (WaitForSingleObject(process.hProcess, settleMs) == WAIT_OBJECT_0) {
            std::printf("ended\n");
        } else if (FreeConsole(), !AttachConsole(process.dwProcessId)) {
            std::printf("cannot join its console %lu\n", GetLastError());
        } else {
            printConsoleScreen();
            pressConsoleKey();
            FreeConsole();
        }
    }
    DWORD status = 0;
    if (WaitForSingleObject(process.hProcess, ms) != WAIT_OBJECT_0) {
        std::printf("still running\n");
        TerminateJobObject(job, 255);
    } else if (GetExitCodeProcess(process.hProcess, &status)) {
        std::printf("exit %lu\n", status);
    }
    TerminateJobObject(job, 255);
    CloseHandle(job);
    CloseHandle(process.hProcess);
    return 0;
}

int listDialogs() {
    HWND main = requireMain();
    if (main == nullptr) return 1;
    HWND popups[32];
    const int n = programPopups(main, popups);
    for (int i = 0; i < n; ++i) {
        char className[64] = "";
        char title[256] = "";
        GetClassNameA(popups[i], className, sizeof className);
        GetWindowTextA(popups[i], title, sizeof title);
        std::printf("%s|%s\n", className, title);
    }
    return 0;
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
        std::printf("menu %d ", depth);
        if (info.fType & MFT_SEPARATOR) {
            std::printf("separator\n");
        } else {
            std::printf("%u ", info.wID);
            for (const char* p = text; *p != '\0'; ++p) {
                if (*p == '\t') std::printf("\\t"); else std::putchar(*p);
            }
            std::printf("\n");
        }
        if (info.hSubMenu != nullptr) dumpMenu(info.hSubMenu, depth + 1);
    }
}

// Another process cannot read the program's menu under Wine, so the
// resources are read from the executable itself.
int dumpResources(const char* exe) {
    HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return 1;
    HMENU menu = LoadMenuA(module, MAKEINTRESOURCEA(102));
    if (menu == nullptr) return 1;
    // The top-level pop-ups report their ids as submenu handles; print 0.
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char text[256] = "";
        GetMenuStringA(menu, i, text, sizeof text, MF_BYPOSITION);
        std::printf("popup %s\n", text);
        dumpMenu(GetSubMenu(menu, i), 1);
    }
    HACCEL table = LoadAcceleratorsA(module, MAKEINTRESOURCEA(103));
    if (table == nullptr) return 1;
    ACCEL entries[16];
    const int n = CopyAcceleratorTableA(table, entries, 16);
    for (int i = 0; i < n; ++i) {
        std::printf("accel %u %u %u\n", entries[i].fVirt, entries[i].key, entries[i].cmd);
    }
    HRSRC bitmap = FindResourceA(module, MAKEINTRESOURCEA(101), MAKEINTRESOURCEA(2));
    std::printf("bitmap %lu\n", bitmap != nullptr ? SizeofResource(module, bitmap) : 0UL);
    return 0;
}

// Read with the calls Explorer's Details page makes, so what is printed is
// what a user is shown.
int dumpVersion(const char* exe) {
    static char block[16384];
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(exe, &ignored);
    if (size == 0 || size > sizeof block || !GetFileVersionInfoA(exe, 0, sizeof block, block)) return 1;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block, "\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof *fixed || fixed->dwSignature != VS_FFI_SIGNATURE) {
        return 1;
    }
    std::printf("file-version %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                LOWORD(fixed->dwFileVersionLS));
    std::printf("product-version %u.%u.%u.%u\n", HIWORD(fixed->dwProductVersionMS),
                LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
                LOWORD(fixed->dwProductVersionLS));
    std::printf("file-type %lu\n", fixed->dwFileType);
    WORD* translation = nullptr;
    if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) || length < 2 * sizeof(WORD)) {
        return 1;
    }
    std::printf("translation %04x %u\n", translation[0], translation[1]);
    static const char* const kNames[] = {"CompanyName", "FileDescription", "FileVersion",
                                         "InternalName", "LegalCopyright", "OriginalFilename",
                                         "ProductName", "ProductVersion"};
    for (const char* name : kNames) {
        char query[128];
        wsprintfA(query, "\\StringFileInfo\\%04x%04x\\%s", translation[0], translation[1], name);
        char* value = nullptr;
        if (VerQueryValueA(block, query, reinterpret_cast<void**>(&value), &length) && length > 0) {
            std::printf("%s %s\n", name, value);
        }
    }
    return 0;
}

// Every read goes through SendMessageTimeout, so a program that stops pumping
// its queue is reported as such instead of hanging the test.
// NOTE: with no window manager, Wine blocks the program's thread for 2 s each
// time one of its top-level windows is hidden (a dialog or message box
// closing), waiting for a withdrawn state that only a window manager would
// report ("wait_for_withdrawn_state ... wait timed out"); the limit leaves
// room for that.
UINT answerMs = 5000;
int frontMs = 5000;

enum class Read { ok, gone, hung };

Read readText(HWND window, char (&text)[1024]) {
    text[0] = '\0';
    if (!IsWindow(window)) return Read::gone;
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, answerMs, &copied)) {
        return IsWindow(window) ? Read::hung : Read::gone;
    }
    return Read::ok;
}

const char* failure(Read read) { return read == Read::gone ? "gone" : "hung"; }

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

void serveWaitStatus(char* rest) {
    char* text = nullptr;
    const int ms = static_cast<int>(std::strtol(rest, &text, 10));
    if (*text == ' ') ++text;
    HWND main = findMainWindow();
    HWND status = main != nullptr ? childOfClass(main, STATUSCLASSNAMEA) : nullptr;
    if (status == nullptr) {
        std::printf("gone\n");
        return;
    }
    const DWORD start = GetTickCount();
    char seen[1024];
    for (;;) {
        const Read read = readText(status, seen);
        if (read != Read::ok) {
            std::printf("%s\n", failure(read));
            return;
        }
        const DWORD elapsed = GetTickCount() - start;
        if (std::strcmp(seen, text) == 0) {
            std::printf("ok %lu\n", elapsed);
            return;
        }
        if (!statusInForm(seen)) {
            std::printf("malformed %s\n", seen);
            return;
        }
        if (elapsed > static_cast<DWORD>(ms)) {
            std::printf("timeout %s\n", seen);
            return;
        }
        Sleep(1);
    }
}

void serveCaption() {
    HWND main = findMainWindow();
    char text[1024];
    const Read read = main != nullptr ? readText(main, text) : Read::gone;
    if (read == Read::ok) {
        std::printf("ok %s\n", text);
    } else {
        std::printf("%s\n", failure(read));
    }
}

void serveKeys(char* rest) {
    if (findMainWindow() == nullptr) {
        std::printf("gone\n");
        return;
    }
    // Split first: pressChord walks each chord with strtok of its own.
    char* chords[16];
    int n = 0;
    for (char* spec = std::strtok(rest, " "); spec != nullptr && n < 16; spec = std::strtok(nullptr, " ")) {
        chords[n++] = spec;
    }
    if (bringToFront(frontMs) != 0) {
        std::printf("error not in front after %d ms\n", frontMs);
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (pressChord(chords[i]) != 0) {
            std::printf("error unknown key %s\n", chords[i]);
            return;
        }
    }
    std::printf("ok\n");
}

int serve(int argc, char** argv) {
    if (argc > 2) answerMs = static_cast<UINT>(std::atoi(argv[2]));
    if (argc > 3) frontMs = std::atoi(argv[3]);
    char line[1200];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        char* rest = std::strchr(line, ' ');
        if (rest != nullptr) *rest++ = '\0'; else rest = line + std::strlen(line);
        if (std::strcmp(line, "wait-status") == 0) {
            serveWaitStatus(rest);
        } else if (std::strcmp(line, "caption") == 0) {
            serveCaption();
        } else if (std::strcmp(line, "key") == 0) {
            serveKeys(rest);
        } else if (std::strcmp(line, "quit") == 0) {
            break;
        } else {
            std::printf("error unknown command %s\n", line);
        }
        std::fflush(stdout);
    }
    return 0;
}

int showCommand(int command) {
    HWND main = requireMain();
    if (main == nullptr) return 1;
    PostMessageA(main, WM_SYSCOMMAND, command, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const char* command = argv[1];
    if (std::strcmp(command, "wait-window") == 0) {
        const int ms = waitMs(argc, argv, 2);
        for (int waited = 0; waited <= ms; waited += 50) {
            HWND main = findMainWindow();
            if (main != nullptr && IsWindowVisible(main)) {
                std::printf("%p\n", static_cast<void*>(main));
                return 0;
            }
            Sleep(50);
        }
        return 1;
    }
    if (std::strcmp(command, "wait-gone") == 0) {
        const int ms = waitMs(argc, argv, 2);
        for (int waited = 0; waited <= ms; waited += 50) {
            if (findMainWindow() == nullptr) return 0;
            Sleep(50);
        }
        return 1;
    }
    if (std::strcmp(command, "caption") == 0) {
        HWND main = requireMain();
        if (main == nullptr) return 1;
        printText(main);
        return 0;
    }
    if (std::strcmp(command, "status") == 0) {
        HWND main = requireMain();
        HWND status = main != nullptr ? childOfClass(main, STATUSCLASSNAMEA) : nullptr;
        if (status == nullptr) return 1;
        printText(status);
        return 0;
    }
    if (std::strcmp(command, "geometry") == 0) return geometry();
    if (std::strcmp(command, "toolbar") == 0) return toolbarButtons();
    if (std::strcmp(command, "key") == 0) {
        for (int i = 2; i < argc; ++i) {
            const int result = pressChord(argv[i]);
            if (result != 0) return result;
        }
        return 0;
    }
    if (std::strcmp(command, "alive") == 0) {
        const int ms = waitMs(argc, argv, 2);
        return reportAnswer(answers(findMainWindow(), ms), ms);
    }
    if (std::strcmp(command, "foreground") == 0) return bringToFront(waitMs(argc, argv, 2));
    if (std::strcmp(command, "wait-box") == 0) return waitBox(waitMs(argc, argv, 2));
    if (std::strcmp(command, "close-box") == 0) return closeBox(waitMs(argc, argv, 2));
    if (std::strcmp(command, "wait-dialog") == 0) return waitDialog(waitMs(argc, argv, 2));
    if (std::strcmp(command, "dialog-file") == 0 && argc > 2) return dialogFile(argv[2], waitMs(argc, argv, 3));
    if (std::strcmp(command, "dialog-cancel") == 0) return dialogCancel(waitMs(argc, argv, 2));
    if (std::strcmp(command, "dialog-name") == 0) return dialogName();
    if (std::strcmp(command, "dialog-list-style") == 0) return dialogListStyle();
    if (std::strcmp(command, "box-button") == 0 && argc > 2) return pressBoxButton(argv[2], waitMs(argc, argv, 3));
    if (std::strcmp(command, "attributes") == 0 && argc > 2) return printAttributes(argv[2]);
    if (std::strcmp(command, "hold") == 0 && argc > 3) return holdFile(argv[2], std::atoi(argv[3]));
    if (std::strcmp(command, "dialogs") == 0) return listDialogs();
    if (std::strcmp(command, "resources") == 0 && argc > 2) return dumpResources(argv[2]);
    if (std::strcmp(command, "version") == 0 && argc > 2) return dumpVersion(argv[2]);
    if (std::strcmp(command, "console") == 0 && argc > 6) {
        return runInOwnConsole(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5], argv[6]);
    }
    if (std::strcmp(command, "minimize") == 0) return showCommand(SC_MINIMIZE);
    if (std::strcmp(command, "restore") == 0) return showCommand(SC_RESTORE);
    if (std::strcmp(command, "serve") == 0) return serve(argc, argv);
    std::fprintf(stderr, "driver: unknown command %s\n", command);
    return 2;
}
