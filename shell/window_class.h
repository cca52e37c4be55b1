#pragma once

#include <windows.h>

// Registers the class of one of the program's two windows with what they
// share: redrawn whole on any resize, a device context of its own (the pane
// keeps its DC for the whole run), the arrow cursor and no background brush.
// `icon` is both the large and the small icon, `menu` the class's menu. On
// failure shows `failureText` as a start-up error and returns false.
bool registerWindowClass(HINSTANCE instance, const char* name, WNDPROC procedure,
                         const char* failureText, HICON icon = nullptr, LPCSTR menu = nullptr);
