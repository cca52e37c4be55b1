// What every command shares: its report, its output, and the program's
// main window and whether it answers.
#include <windows.h>
#include <commctrl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver.h"

namespace driver {

char reason[600];

int fail(int status, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    for (char* p = reason; *p != '\0'; ++p) {
        if (*p == '\n' || *p == '\r') *p = ' ';
    }
    return status;
}

// Under serve every line a command prints is marked as such, so no text the
// program shows (a caption "ok", say) can pass for the answer's last line.
bool serving = false;
bool atLineStart = true;

void emit(const char* format, ...) {
    static char text[4096];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    for (const char* p = text; *p != '\0'; ++p) {
        if (serving && atLineStart) std::fputs(kPayloadMark, stdout);
        std::putchar(*p);
        atLineStart = *p == '\n';
    }
}

HWND findMainWindow() { return FindWindowA("MainWindow", nullptr); }

// A message round trip to the main window: kGone when it no longer exists,
// kHung when it does not answer within ms, kOk when it does. "Nothing is
// there" means something only when this holds.
int answers(HWND main, int ms) {
    if (main == nullptr || !IsWindow(main)) return kGone;
    DWORD_PTR result = 0;
    if (SendMessageTimeoutA(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(ms), &result))
        return kOk;
    return IsWindow(main) ? kHung : kGone;
}

int reportAnswer(int status, int ms) {
    if (status == kGone) return fail(kGone, "the program's main window is gone");
    if (status == kHung)
        return fail(kHung, "the program did not answer a message within %d ms", ms);
    return status;
}

// After a wait that found nothing: kNone when the program is alive and
// answering, else why not.
constexpr int kAnswerCheckMs = 10000;
int nothingThere(HWND main, const char* what, int ms) {
    const int status = answers(main, kAnswerCheckMs);
    if (status != kOk) return reportAnswer(status, kAnswerCheckMs);
    return fail(kNone, "no %s came within %d ms", what, ms);
}

int noMain() { return fail(kGone, "no main window"); }

// Polls until `gone` is no window any more, for at most ms.
bool waitGone(HWND gone, int ms) {
    for (int waited = 0; waited < ms && IsWindow(gone); waited += 25) Sleep(25);
    return !IsWindow(gone);
}

// Every text is read through SendMessageTimeout, so a program that stops
// pumping its queue is reported as such instead of hanging the test.
// NOTE: with no window manager, Wine blocks the program's thread for 2 s each
// time one of its top-level windows is hidden (a dialog or message box
// closing), waiting for a withdrawn state that only a window manager would
// report ("wait_for_withdrawn_state ... wait timed out"); the limit leaves
// room for that.
UINT answerMs = 5000;

int readText(HWND window, char (&text)[1024]) {
    text[0] = '\0';
    if (window == nullptr || !IsWindow(window)) return noMain();
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                             SMTO_ABORTIFHUNG, answerMs, &copied)) {
        return reportAnswer(IsWindow(window) ? kHung : kGone, static_cast<int>(answerMs));
    }
    return kOk;
}

int printText(HWND window) {
    char text[1024];
    const int status = readText(window, text);
    if (status == kOk) emit("%s\n", text);
    return status;
}

}  // namespace driver
