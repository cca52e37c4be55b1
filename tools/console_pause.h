#pragma once

// Keeps the console window that was opened for the checker alone (started
// from Explorer by a double-click, or with files dropped on it) on the screen
// after the report, until a key is pressed, saying so. From a Command Prompt,
// a script or with input redirected it returns at once; off Windows it does
// nothing.
#ifdef _WIN32
void waitForKeyIfAloneOnConsole();
#else
inline void waitForKeyIfAloneOnConsole() {}
#endif
