#include "tools/cli/console_pause.h"

#include <windows.h>

namespace {

// Explorer gives a console program a console of its own; cmd.exe and every
// program that starts it from a console share theirs, so the list then holds
// at least two processes.
bool aloneOnConsole() {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
}

// NOTE: Wine started from a Unix terminal gives the program a console of
// its own too, drawn on that terminal, whose window is hidden; the terminal
// stays when the program ends. Under Windows Terminal the console's window
// is hidden as well, but the tab closes with the program, so the hidden
// window tells them apart under Wine alone. User32 is looked up only there,
// so the checker imports no more than it needs on Windows.
bool onAUnixTerminal() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return false;
    HMODULE user32 = LoadLibraryA("user32.dll");
    if (user32 == nullptr) return true;
    using IsWindowVisibleFn = BOOL(WINAPI*)(HWND);
    const auto isWindowVisible = reinterpret_cast<IsWindowVisibleFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "IsWindowVisible")));
    const HWND window = GetConsoleWindow();
    return isWindowVisible == nullptr || window == nullptr || !isWindowVisible(window);
}

}  // namespace

bool aloneOnAConsoleWindow() {
    if (!aloneOnConsole() || onAUnixTerminal()) return false;
    DWORD mode = 0;
    // Input from a file or a pipe: a script.
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void waitForKeyIfAloneOnConsole() {
    if (!aloneOnAConsoleWindow()) return;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE screen =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE) return;
    // Keys pressed while the files were checked do not close the window
    // before its report can be read; so the buffer is emptied before the
    // prompt shows.
    FlushConsoleInputBuffer(input);
    static const char kPrompt[] = "\r\nPress any key to close this window.";
    DWORD written = 0;
    WriteConsoleA(screen, kPrompt, sizeof kPrompt - 1, &written, nullptr);
    INPUT_RECORD record;
    DWORD read = 0;
    while (ReadConsoleInputA(input, &record, 1, &read) && read == 1) {
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
    CloseHandle(screen);
}
