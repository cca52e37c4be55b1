#pragma once

#include <windows.h>

// The six commands of the menu, toolbar and accelerators, by id; any other id
// does nothing.
void runCommand(HWND window, WORD id);
