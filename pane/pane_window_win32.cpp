// The pane's window procedure: unpacks the pointer messages for the portable
// editing code and shows the status text it produces.
#include <windows.h>
#include <commctrl.h>

#include "document/tile_map.h"
#include "pane/pointer_editing.h"
#include "shell/board_pane.h"
#include "shell/main_frame.h"

namespace {

void onMouseMove(LPARAM lParam) {
    char status[kStatusTextSize];
    pointerMoved(tileMap, LOWORD(lParam), HIWORD(lParam), status);
    SendMessageA(mainFrame.statusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(status));
}

}  // namespace

LRESULT CALLBACK paneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Presses act on the cell of the last move, not on the press's own
    // position, and held buttons are known only from our own flags.
    switch (message) {
    case WM_MOUSEMOVE: onMouseMove(lParam); break;
    case WM_LBUTTONDOWN: leftButtonDown(tileMap); break;
    case WM_LBUTTONUP: leftButtonUp(); break;
    case WM_RBUTTONDOWN: rightButtonDown(tileMap); break;
    case WM_RBUTTONUP: rightButtonUp(); break;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
