// The start-up benchmark's second floor: the work Tilvane.exe must do before
// its first picture, written as plainly as it can be. The
// same two window classes and menu, the pane, comctl32 with
// InitCommonControlsEx, the toolbar with the same bitmap and buttons, the
// two-part status bar, the same pixel format and GL state, the accelerators,
// the two tile lists and the loop's first frame of an empty board: 441 squares
// and 400 slots, 841 list calls. Nothing beyond that: no caption command, no
// pointer, no file, no measuring of the status bar's font. It then loops as
// Tilvane does until it is closed or killed.
#include <windows.h>
#include <GL/gl.h>
#include <commctrl.h>

#include "pane/board_geometry.h"
#include "resource.h"
#include "shell/startup_stamps.h"

namespace {

HWND toolbar;
HWND pane;

LRESULT CALLBACK mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The layout, as Tilvane's: the pane under the toolbar, on the WM_SIZE
    // that showing the window sends.
    if (message == WM_SIZE && toolbar != nullptr) {
        RECT toolbarRect;
        GetWindowRect(toolbar, &toolbarRect);
        SendMessageA(toolbar, WM_SIZE, 0, 0);
        MoveWindow(pane, -2, toolbarRect.bottom - toolbarRect.top, kViewportSize, kViewportSize,
                   TRUE);
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

GLuint squareList(float grey) {
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glColor3f(grey, grey, grey);
    glBegin(GL_QUADS);
    glVertex3f(0.0f, kSquareSize, 0.0f);
    glVertex3f(kSquareSize, kSquareSize, 0.0f);
    glVertex3f(kSquareSize, 0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glEnd();
    glEndList();
    return list;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    startupStamp("WinMain entered");
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
    wc.lpfnWndProc = mainProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hIconSm = wc.hIcon;
    wc.lpszMenuName = MAKEINTRESOURCEA(IDR_MAINMENU);
    wc.lpszClassName = "MainWindow";
    if (RegisterClassExA(&wc) == 0) return 1;
    wc.lpfnWndProc = DefWindowProcA;
    wc.hIcon = wc.hIconSm = nullptr;
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = "ChildWindow";
    if (RegisterClassExA(&wc) == 0) return 1;

    startupStamp("window classes registered");
    HWND window = CreateWindowExA(0, "MainWindow", "Tilvane",
                                  WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 452, 547, nullptr, nullptr, instance, nullptr);
    pane = CreateWindowExA(WS_EX_CLIENTEDGE, "ChildWindow", "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                           window, nullptr, instance, nullptr);

    startupStamp("main window, menu and pane");
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    TBBUTTON buttons[] = {
        {0, IDM_NEW, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0},
        {1, IDM_OPEN, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0},
        {2, IDM_SAVE, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0},
        {0, 0, TBSTATE_ENABLED, TBSTYLE_SEP, {}, 0, 0},
        {3, IDM_ABOUT, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0},
    };
    toolbar = CreateToolbarEx(window, WS_CHILD | WS_VISIBLE, IDC_TOOLBAR, 5, instance, IDB_TOOLBAR,
                              buttons, 5, 16, 16, 16, 16, sizeof(TBBUTTON));
    startupStamp("toolbar");
    HWND statusBar = CreateWindowExA(0, STATUSCLASSNAMEA, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0,
                                     0, window, nullptr, instance, nullptr);
    int rightEdges[] = {65, -1};
    SendMessageA(statusBar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(rightEdges));
    SendMessageA(statusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>("X: 0  Y: 0"));

    startupStamp("status bar");
    HDC dc = GetDC(pane);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    pfd.iLayerType = PFD_MAIN_PLANE;
    SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd);
    HGLRC context = wglCreateContext(dc);
    wglMakeCurrent(dc, context);
    glViewport(0, 0, kViewportSize, kViewportSize);
    glClearColor(0.4f, 0.4f, 0.4f, 0.4f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kViewportSize, 0, kViewportSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);

    startupStamp("pixel format and context");
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    startupStamp("window shown");

    HACCEL accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_ACCELERATORS));
    const GLuint square = squareList(kBackgroundGrey);
    const GLuint tile = squareList(kTileGrey);
    startupStamp("accelerators and tile lists");
    MSG msg{};
    do {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!TranslateAcceleratorA(window, accelerators, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        } else {
            // The empty board: every square, then every slot, all of them
            // never handed out, at cell (0, 0).
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            for (int column = 0; column < kBoardSide; ++column) {
                for (int row = 0; row < kBoardSide; ++row) {
                    glLoadIdentity();
                    glTranslated(squareOrigin(column), squareOrigin(row), 0);
                    glCallList(square);
                }
            }
            for (int slot = 0; slot < 400; ++slot) {
                glLoadIdentity();
                glTranslated(tileOrigin(0), tileOrigin(0), 0);
                glCallList(tile);
            }
            SwapBuffers(dc);
            startupFrameShown();
        }
    } while (msg.message != WM_QUIT);

    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(pane, dc);
    return 0;
}
