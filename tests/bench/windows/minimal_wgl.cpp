// The least a WGL program can do to put a first frame on the screen: the
// floor that Tilvane.exe's start-up is measured against. It registers a class,
// creates a top-level window, sets a pixel format like Tilvane's, makes a
// context, shows the window, clears once and swaps, then waits for messages
// until it is closed or killed.
#include <windows.h>
#include <GL/gl.h>

#include "shell/startup_stamps.h"

namespace {

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    startupStamp("WinMain entered");
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = "MinimalWgl";
    if (RegisterClassExA(&wc) == 0) return 1;

    // The same outer size as Tilvane's main window.
    HWND window = CreateWindowExA(0, wc.lpszClassName, "minimal_wgl",
                                  WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 452, 547, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    startupStamp("main window");
    HDC dc = GetDC(window);

    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    pfd.iLayerType = PFD_MAIN_PLANE;
    if (!SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd)) return 1;
    HGLRC context = wglCreateContext(dc);
    if (context == nullptr || !wglMakeCurrent(dc, context)) return 1;

    startupStamp("pixel format and context");
    ShowWindow(window, SW_SHOW);
    startupStamp("window shown");
    glClearColor(0.4f, 0.4f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    SwapBuffers(dc);
    startupFrameShown();

    // Idle rather than exit, so the window stays up as Tilvane's does.
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);

    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(window, dc);
    return 0;
}
