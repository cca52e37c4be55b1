/*
 * Converts a wide name to the ANSI code page and back, accepting it only if the round trip
 * restores it.
 */
#include "shell/exact_names.h"

#include "document/host.h"

AnsiName toAnsiExactly(const wchar_t* wide, char* out) {
    BOOL usedDefault = FALSE;
    // Length -1 counts the terminator, so at most kPathSize - 1 bytes of name fit.
    const int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, -1, out, kPathSize,
                                          nullptr, &usedDefault);
    if (bytes == 0) {
        // Only this failure empties `out`; later refusals leave the converted text there.
        out[0] = '\0';
        return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? AnsiName::tooLong
                                                           : AnsiName::notInCodePage;
    }
    if (usedDefault) return AnsiName::notInCodePage;
    wchar_t back[kPathSize];
    const int chars = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, out, -1, back, kPathSize);
    return chars != 0 && lstrcmpW(back, wide) == 0 ? AnsiName::exact : AnsiName::notInCodePage;
}
