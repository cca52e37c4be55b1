// GlView's WGL half: the pixel format and the rendering context.
#include <windows.h>

#include "pane/gl_view.h"

bool GlView::init(HDC dc, int32_t newWidth, int32_t newHeight) {
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    pfd.iLayerType = PFD_MAIN_PLANE;
    // Failures are not detected: without a context the program runs on with
    // nothing drawn.
    SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd);
    context = wglCreateContext(dc);
    wglMakeCurrent(dc, context);
    prepare(newWidth, newHeight);
    return true;
}

void GlView::release() {
    if (context == nullptr) return;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    context = nullptr;
}
