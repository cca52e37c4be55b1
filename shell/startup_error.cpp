/*
 * Shows an ANSI text and blocks until the user dismisses the box.
 */
#include "shell/startup_error.h"

#include <windows.h>

void showStartupError(const char* text) { MessageBoxA(nullptr, text, "ERROR", MB_OK | MB_ICONERROR); }
