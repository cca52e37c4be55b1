#include "shell/window_class.h"

#include "shell/error_box.h"

bool registerWindowClass(HINSTANCE instance, const char* name, WNDPROC procedure,
                         const char* failureText, HICON icon, LPCSTR menu) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    // No CS_DBLCLKS: a quick second press on the pane must arrive as another
    // button-down.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.lpszMenuName = menu;
    wc.lpszClassName = name;
    if (RegisterClassExA(&wc) == 0) {
        showStartupError(failureText);
        return false;
    }
    return true;
}
