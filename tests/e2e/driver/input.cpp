// Keys, and bringing the main window to the front so they reach it.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "driver.h"

namespace driver {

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
int pressChord(const char* chord) {
    char copy[64];
    std::strncpy(copy, chord, sizeof copy - 1);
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

}  // namespace driver
