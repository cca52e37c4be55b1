// The program's message boxes and its Open and Save As dialogs: finding
// them, reading them, answering them.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "driver.h"

namespace driver {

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

namespace {

using SendFunction = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

// Waits for the open or save dialog, puts `name` into its file name box
// through `send` (SendMessageA or SendMessageW, so the text arrives as ANSI
// or as Unicode) and presses its default button as a user would.
int typeFileName(const char* command, LPARAM name, SendFunction send, int ms) {
    HWND main = findMainWindow();
    if (main == nullptr) return noMain();
    HWND dialog = waitFor(findFileDialog, main, ms);
    if (dialog == nullptr)
        return fail(kNone, "%s: no open or save dialog came within %d ms", command, ms);
    HWND box = GetDlgItem(dialog, kFileNameCombo);
    if (box == nullptr) box = GetDlgItem(dialog, kFileNameEdit);
    send(box, WM_SETTEXT, 0, name);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    return kOk;
}

}  // namespace

int dialogFile(const Args& a) {
    return typeFileName("dialog-file", reinterpret_cast<LPARAM>(a[0]), SendMessageA, a.ms(1));
}

// NOTE: the driver's own arguments are in the ANSI code page, so a name with
// characters beyond it comes as the hex of its UTF-8 bytes, and goes into
// the box as Unicode text, as a user would type it.
int dialogFileUnicode(const Args& a) {
    const char* hex = a[0];
    static char utf8[2048];
    const std::size_t length = std::strlen(hex);
    if (length % 2 != 0 || length / 2 >= sizeof utf8)
        return fail(kMisuse, "dialog-file-unicode: not a hex string of at most %u bytes",
                    static_cast<unsigned>(sizeof utf8 - 1));
    for (std::size_t i = 0; i < length / 2; ++i) {
        unsigned byte = 0;
        if (std::sscanf(hex + 2 * i, "%2x", &byte) != 1)
            return fail(kMisuse, "dialog-file-unicode: %s is not hex", hex);
        utf8[i] = static_cast<char>(byte);
    }
    utf8[length / 2] = '\0';
    static wchar_t name[2048];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, name, 2048) == 0)
        return fail(kMisuse, "dialog-file-unicode: the bytes are not UTF-8");
    return typeFileName("dialog-file-unicode", reinterpret_cast<LPARAM>(name), SendMessageW,
                        a.ms(1));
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

}  // namespace driver
