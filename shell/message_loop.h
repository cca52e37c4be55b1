#pragma once

#include <windows.h>

// Runs until the quit message, drawing a frame whenever the queue is empty;
// returns the quit message's wParam.
WPARAM runMessageLoop(HINSTANCE instance);
