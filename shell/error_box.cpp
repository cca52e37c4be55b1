/*
 * Reports failures through one message box, which holds the caller until dismissed.
 */
#include "shell/error_box.h"

void showErrorBox(HWND owner, const char* text, UINT icon) {
    MessageBoxA(owner, text, "ERROR", MB_OK | icon);
}

void showStartupError(const char* text) { showErrorBox(nullptr, text, MB_ICONERROR); }
