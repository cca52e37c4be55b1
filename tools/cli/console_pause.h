#pragma once

// Keeps the console window that was opened for the checker alone (started
// from Explorer by a double-click, or with files dropped on it) on the screen
// after the report, until a key is pressed, saying so. From a Command Prompt,
// a script or with input redirected it returns at once; off Windows it does
// nothing.
#ifdef _WIN32
void waitForKeyIfAloneOnConsole();
// Whether it will wait: the program is alone on a console window of its
// own, where nobody can type a command line.
bool aloneOnAConsoleWindow();
#else
inline void waitForKeyIfAloneOnConsole() {}
inline bool aloneOnAConsoleWindow() { return false; }
#endif
