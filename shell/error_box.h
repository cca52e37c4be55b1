#pragma once

#include <windows.h>

// The program's failure boxes: modal, captioned "ERROR", with one OK button.
// File failures carry the warning icon, start-up failures the error icon.
void showErrorBox(HWND owner, const char* text, UINT icon);

// A start-up failure: no owner, the error icon.
void showStartupError(const char* text);
