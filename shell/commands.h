#pragma once

#include <windows.h>

// The six commands of the menu, toolbar and accelerators, by id; any other id
// does nothing.
void runCommand(HWND window, WORD id);

// The caption: "Tilvane - " and the document's name.
void setTitle(HWND window, const char* name);
void showAbout(HWND window);

// Whether mapFile.path may be saved to without asking: set by a successful
// Save As only, cleared by New and by a successful Open.
extern bool saveTargetKnown;
