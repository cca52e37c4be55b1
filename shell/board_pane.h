#pragma once

#include <windows.h>

// The child window the board is drawn into, and its device context, which is
// held for the whole run (the class has CS_OWNDC).
class BoardPane {
public:
    HWND window;
    HDC dc;
    HINSTANCE instance;

    BoardPane();
    ~BoardPane();

    bool registerClass(HINSTANCE instance);
    bool create(HWND parent);
    bool acquireDC();
    void destroy();
};

extern BoardPane boardPane;

// pane/pane_window_win32.cpp
LRESULT CALLBACK paneWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
