// The program's windows as a user sees them: the main window, its size
// and parts, its caption and status text, the toolbar's buttons.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "driver.h"

namespace driver {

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

}  // namespace driver
