#include "shell/board_pane.h"

#include "shell/startup_error.h"

namespace {
const char kClassName[] = "ChildWindow";
}

BoardPane::BoardPane() : window(nullptr), dc(nullptr), instance(nullptr) {}

BoardPane::~BoardPane() { destroy(); }

bool BoardPane::registerClass(HINSTANCE newInstance) {
    instance = newInstance;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    // No CS_DBLCLKS: a quick second press must arrive as another button-down.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    wc.lpfnWndProc = paneWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = kClassName;
    if (RegisterClassExA(&wc) == 0) {
        showStartupError("Failed to register the child window class.");
        return false;
    }
    return true;
}

bool BoardPane::create(HWND parent) {
    // Placed and sized by the main window's first WM_SIZE.
    window = CreateWindowExA(WS_EX_CLIENTEDGE, kClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                             parent, nullptr, instance, nullptr);
    return true;
}

bool BoardPane::acquireDC() {
    // NOTE: GetDC(NULL) would hand out the whole screen's DC, so a pane that
    // was never created counts as a failure too.
    dc = window != nullptr ? GetDC(window) : nullptr;
    if (dc == nullptr) {
        showStartupError("Failed to GetDC for child window.");
        return false;
    }
    return true;
}

void BoardPane::destroy() {
    // Results are not reported: after the user closed the window these calls
    // find it already gone.
    if (dc != nullptr) {
        ReleaseDC(window, dc);
        dc = nullptr;
    }
    if (window != nullptr) {
        DestroyWindow(window);
        window = nullptr;
    }
    UnregisterClassA(kClassName, instance);
}
