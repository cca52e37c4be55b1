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
    // Without a pixel format and a current context the board would never
    // draw: false, for start-up to tell it.
    const int format = ChoosePixelFormat(dc, &pfd);
    if (format == 0 || !SetPixelFormat(dc, format, &pfd)) return false;
    context = wglCreateContext(dc);
    if (context == nullptr || !wglMakeCurrent(dc, context)) return false;
    prepare(newWidth, newHeight);
    return true;
}

void GlView::release() {
    if (context == nullptr) return;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    context = nullptr;
}
