/*
 * Declares the main window's class, the one instance that other code shares through mainFrame, and
 * its window procedure. The message loop passes mainFrame.window to the accelerator translation.
 */
#pragma once

#include <windows.h>

// The top-level window with its toolbar and status bar.
class MainFrame {
public:
    HWND window;
    HWND toolbar;
    HWND statusBar;
    HINSTANCE instance;

    MainFrame();
    ~MainFrame();

    bool registerClass(HINSTANCE instance);
    bool create(int width, int height, const char* caption);
    void createToolbar();
    void createStatusBar();
    void show();
    void destroy();
};

extern MainFrame mainFrame;

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
