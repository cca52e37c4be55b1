#include "shell/board_pane.h"

#include "shell/error_box.h"
#include "shell/window_class.h"

namespace {
const char kClassName[] = "ChildWindow";
}

BoardPane::BoardPane() : window(nullptr), dc(nullptr), instance(nullptr) {}

BoardPane::~BoardPane() { destroy(); }

bool BoardPane::registerClass(HINSTANCE newInstance) {
    instance = newInstance;
    return registerWindowClass(instance, kClassName, paneWindowProc,
                               "Failed to register the child window class.");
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
