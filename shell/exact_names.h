#pragma once

#include <windows.h>

// What becomes of a wide name in the program's ANSI paths.
enum class AnsiName {
    exact,
    notInCodePage,  // a character the code page lacks (never swapped for a near one)
    tooLong,        // more than a path's 260 bytes, the NUL included
};

// `wide` in the ANSI code page, into `out` (kPathSize bytes), only when it
// turns into those bytes and back into the very same text: a character the
// code page lacks is never swapped for a near one, which would name another
// file ("mapa_\u010d.smp" read as "mapa_c.smp").
AnsiName toAnsiExactly(const wchar_t* wide, char* out);
