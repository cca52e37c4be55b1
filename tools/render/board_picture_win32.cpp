// The board's surface on Windows: a DIB section in a memory DC, drawn by the
// system's OpenGL 1.1 through a PFD_DRAW_TO_BITMAP pixel format. A bitmap
// holds its pixels whatever is on the screen, where a hidden window's back
// buffer is not guaranteed to, and every Windows since 95 draws into one
// with its own opengl32.dll: nothing to ship beside the exe.
#include <windows.h>

#include "tools/render/board_picture.h"

#include <cstdio>

#include "pane/board_geometry.h"

namespace {

HDC memoryDc = nullptr;
HBITMAP bitmap = nullptr;
HGDIOBJ previousBitmap = nullptr;
HGLRC context = nullptr;

bool fail(char* why, size_t size, const char* what) {
    std::snprintf(why, size, "%s (error %lu)", what, static_cast<unsigned long>(GetLastError()));
    closeBoardSurface();
    return false;
}

}  // namespace

bool openBoardSurface(char* why, size_t size) {
    memoryDc = CreateCompatibleDC(nullptr);
    if (memoryDc == nullptr) return fail(why, size, "cannot make a memory device context");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kViewportSize;
    // Positive: rows from the bottom, as GL counts them.
    info.bmiHeader.biHeight = kViewportSize;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap = CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr) return fail(why, size, "cannot make a 450 x 450 DIB section");
    previousBitmap = SelectObject(memoryDc, bitmap);

    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_OPENGL | PFD_SUPPORT_GDI;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 32;
    pfd.cDepthBits = 24;
    pfd.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(memoryDc, &pfd);
    PIXELFORMATDESCRIPTOR chosen{};
    // NOTE: ChoosePixelFormat answers with its nearest format even when none
    // draws to a bitmap (an opengl32.dll made for windows only does so).
    if (format == 0 || DescribePixelFormat(memoryDc, format, sizeof chosen, &chosen) == 0 ||
        !(chosen.dwFlags & PFD_DRAW_TO_BITMAP) || chosen.cDepthBits == 0)
        return fail(why, size, "this OpenGL has no pixel format that draws into a bitmap");
    if (!SetPixelFormat(memoryDc, format, &pfd))
        return fail(why, size, "cannot set the bitmap's pixel format");
    context = wglCreateContext(memoryDc);
    if (context == nullptr) return fail(why, size, "cannot make an OpenGL context on the bitmap");
    if (!wglMakeCurrent(memoryDc, context))
        return fail(why, size, "cannot make the OpenGL context current");
    return true;
}

void closeBoardSurface() {
    if (context != nullptr) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context);
        context = nullptr;
    }
    if (previousBitmap != nullptr) {
        SelectObject(memoryDc, previousBitmap);
        previousBitmap = nullptr;
    }
    if (bitmap != nullptr) {
        DeleteObject(bitmap);
        bitmap = nullptr;
    }
    if (memoryDc != nullptr) {
        DeleteDC(memoryDc);
        memoryDc = nullptr;
    }
}
