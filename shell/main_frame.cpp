#include "shell/main_frame.h"

#include <commctrl.h>

#include "document/tile_map.h"
#include "pane/board_geometry.h"
#include "pane/pointer_editing.h"
#include "resources/resource.h"
#include "shell/board_pane.h"
#include "shell/commands.h"
#include "shell/startup_stamps.h"
#include "shell/window_class.h"

namespace {

const char kClassName[] = "MainWindow";

// The strip holds four 16 x 16 images; the toolbar is told of five, and the
// fifth is never used by a button.
constexpr int kToolbarBitmaps = 5;
// Starting the pane its edge's width left puts its client area flush with
// the main window's.
constexpr int kPaneLeft = -kPaneEdge;

// Part 0 is never narrower than this, whatever the font.
constexpr int kMinStatusPart = 65;
// Room the status bar takes inside a part beside its text: the part's sunken
// edge on either side and the inset the control gives the text from it.
constexpr int kStatusTextInset = 3;

// Right edge of part 0, wide enough for the widest cell text in the status
// bar's own font. NOTE: a fixed 65 cut " X: 21 Y: 21" to " X: 21 Y: 2"
// under Wine's fonts, and Windows' are no narrower.
int statusPartWidth(HWND statusBar) {
    char widest[kStatusTextSize];
    formatStatusText(Cell{kBoardSide, kBoardSide}, widest);
    HDC dc = GetDC(statusBar);
    if (dc == nullptr) return kMinStatusPart;
    // With no font of its own the control draws in the DC's default one.
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(statusBar, WM_GETFONT, 0, 0));
    HGDIOBJ previous = font != nullptr ? SelectObject(dc, font) : nullptr;
    SIZE text{};
    const BOOL measured = GetTextExtentPoint32A(dc, widest, lstrlenA(widest), &text);
    if (previous != nullptr) SelectObject(dc, previous);
    ReleaseDC(statusBar, dc);
    if (!measured) return kMinStatusPart;
    // SB_GETBORDERS: the bar's horizontal border, its vertical one, and the
    // gap between parts.
    int borders[3] = {};
    SendMessageA(statusBar, SB_GETBORDERS, 0, reinterpret_cast<LPARAM>(borders));
    const int needed = borders[0] + 2 * (GetSystemMetrics(SM_CXEDGE) + kStatusTextInset) + text.cx;
    return needed > kMinStatusPart ? needed : kMinStatusPart;
}

int windowHeight(HWND window) {
    RECT r;
    return GetWindowRect(window, &r) ? r.bottom - r.top : 0;
}

// NOTE: the fixed outer size holds toolbar, pane and status bar exactly only
// with the frame, caption and menu bar of Wine 8's default metrics. Taller
// ones (Wine 10, Windows 10 and 11, a larger status bar font) would put the
// pane over the status bar or cut its last column, so the window grows until
// its client area is what its contents need. It never shrinks: where the
// fixed size fits, nothing changes. The client area is read back after each
// growth rather than worked out with AdjustWindowRectEx, which counts one
// row of menu bar: a menu font wide enough to wrap the bar into two rows
// would leave the window a row short, the board over the status bar.
void growToFitContents() {
    const int neededHeight =
        windowHeight(mainFrame.toolbar) + kViewportSize + windowHeight(mainFrame.statusBar);
    bool grown = false;
    // A wider window may take the menu bar back to fewer rows, so a few
    // rounds, each growing by what is still missing.
    for (int round = 0; round < 4; ++round) {
        RECT client;
        RECT outer;
        if (!GetClientRect(mainFrame.window, &client) || !GetWindowRect(mainFrame.window, &outer))
            break;
        const int missingWidth = kPaneClient > client.right ? kPaneClient - client.right : 0;
        const int missingHeight = neededHeight > client.bottom ? neededHeight - client.bottom : 0;
        if (missingWidth == 0 && missingHeight == 0) break;
        // Its WM_SIZE lays out the pane again.
        SetWindowPos(mainFrame.window, nullptr, 0, 0, outer.right - outer.left + missingWidth,
                     outer.bottom - outer.top + missingHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        grown = true;
    }
    // The status bar places itself along the new bottom only when told of a
    // new size.
    if (grown) SendMessageA(mainFrame.statusBar, WM_SIZE, 0, 0);
}

void onCreate(HWND window) {
    boardPane.create(window);
    tileMap.clear();
    // Run from the loop, so the New command sets the first caption.
    PostMessageA(window, WM_COMMAND, IDM_NEW, 0);
}

void onSize() {
    RECT toolbarRect;
    // The window is created hidden, so its first WM_SIZE normally comes from
    // show(), after the toolbar exists; any earlier one is left alone.
    if (mainFrame.toolbar == nullptr || !GetWindowRect(mainFrame.toolbar, &toolbarRect)) return;
    SendMessageA(mainFrame.toolbar, WM_SIZE, 0, 0);
    // The pane's outer size is the GL viewport's; its client area is 4 pixels
    // smaller, so the viewport's last rows and columns are never seen.
    MoveWindow(boardPane.window, kPaneLeft, toolbarRect.bottom - toolbarRect.top, kViewportSize,
               kViewportSize, TRUE);
}

void onPaint() {
    tileMap.draw();
    SwapBuffers(boardPane.dc);
    startupFrameShown();
}

}  // namespace

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: onCreate(window); break;
    case WM_SIZE: onSize(); break;
    case WM_PAINT:
        // DefWindowProcA below validates the window.
        onPaint();
        break;
    case WM_COMMAND: runCommand(window, LOWORD(wParam)); break;
    case WM_DESTROY: PostQuitMessage(0); break;
    default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

MainFrame::MainFrame() : window(nullptr), toolbar(nullptr), statusBar(nullptr), instance(nullptr) {}

MainFrame::~MainFrame() { destroy(); }

bool MainFrame::registerClass(HINSTANCE newInstance) {
    instance = newInstance;
    return registerWindowClass(instance, kClassName, mainWindowProc,
                               "Failed to register the window class.",
                               LoadIconA(nullptr, IDI_APPLICATION), MAKEINTRESOURCEA(IDR_MAINMENU));
}

bool MainFrame::create(int width, int height, const char* caption) {
    startupStamp("window classes registered");
    // A fixed frame with no maximise box, created hidden; WM_CREATE makes the
    // pane while this call runs.
    window = CreateWindowExA(0, kClassName, caption, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                             CW_USEDEFAULT, CW_USEDEFAULT, width, height, nullptr, nullptr,
                             instance, nullptr);
    startupStamp("main window, menu and pane");
    createToolbar();
    startupStamp("toolbar");
    createStatusBar();
    startupStamp("status bar");
    growToFitContents();
    return true;
}

void MainFrame::createToolbar() {
    // Also registers the status bar's class, so this runs first.
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof icc;
    icc.dwICC = ICC_BAR_CLASSES;
    InitCommonControlsEx(&icc);

    TBBUTTON buttons[] = {
        {0, IDM_NEW, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0},
        {1, IDM_OPEN, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0},
        {2, IDM_SAVE, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0},
        {0, 0, TBSTATE_ENABLED, TBSTYLE_SEP, {}, 0, 0},
        {3, IDM_ABOUT, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0},
    };
    constexpr int kButtonCount = sizeof buttons / sizeof buttons[0];
    toolbar = CreateToolbarEx(window, WS_CHILD | WS_VISIBLE, IDC_TOOLBAR, kToolbarBitmaps, instance,
                              IDB_TOOLBAR, buttons, kButtonCount, 16, 16, 16, 16, sizeof(TBBUTTON));
}

void MainFrame::createStatusBar() {
    statusBar = CreateWindowExA(0, STATUSCLASSNAMEA, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                window, nullptr, instance, nullptr);
    int rightEdges[] = {statusPartWidth(statusBar), -1};
    SendMessageA(statusBar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(rightEdges));
    SendMessageA(statusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>("X: 0  Y: 0"));
}

void MainFrame::show() {
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
}

void MainFrame::destroy() {
    if (window != nullptr) {
        DestroyWindow(window);
        window = nullptr;
    }
    UnregisterClassA(kClassName, instance);
}
