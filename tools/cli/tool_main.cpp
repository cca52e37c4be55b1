// The entry of tilvane-check and tilvane-render, one file built into each:
// the arguments as UTF-8 on both builds, the tool's own run, and the console
// window a double-click opened kept on the screen until a key is pressed.

#include "tools/cli/cli.h"
#include "tools/cli/console_pause.h"

#ifdef _WIN32
// NOTE: msvcrt's own wildcard expansion works in the ANSI code page, which
// turns a name it cannot hold into question marks, and hands a pattern that
// matches nothing on as a name. Patterns are expanded by the tools instead
// (cli::Matches), from the UTF-16 arguments.
extern "C" {
int _dowildcard = 0;
}

// NOTE: MinGW calls wmain, with the arguments in UTF-16, when linked with
// -municode.
int wmain(int argc, wchar_t** argv) {
    const int status = cli::runTool(argc, cli::utf8Arguments(argc, argv));
#else
int main(int argc, char** argv) {
    const int status = cli::runTool(argc, argv);
#endif
    waitForKeyIfAloneOnConsole();
    return status;
}
