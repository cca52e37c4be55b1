#pragma once

// Where start-up's time goes: a build with TILVANE_STARTUP_STAMPS defined (a
// benchmark's build, never the shipped exe) notes the system time at each
// step and, at the first frame, writes the steps to "startup-stamps.txt" in
// the working folder, one "microseconds-since-1970 step" a line. Without the
// define every call is empty and the program reads and writes nothing more.
// NOTE: the system time, not the performance counter, because it is the one
// clock the benchmark shares with the program under Wine: it notes the same
// clock when it spawns the process. Wine reads it to the microsecond; Windows
// moves it only at each timer tick, so this is a tool for Wine.
#ifdef TILVANE_STARTUP_STAMPS

#include <windows.h>

#include <cstdio>

namespace startup_stamps {

struct Stamp {
    const char* step;
    FILETIME time;
};
inline Stamp stamps[32];
inline int count;
inline bool written;

}  // namespace startup_stamps

inline void startupStamp(const char* step) {
    using namespace startup_stamps;
    if (written || count == sizeof stamps / sizeof stamps[0]) return;
    stamps[count].step = step;
    GetSystemTimeAsFileTime(&stamps[count].time);
    ++count;
}

// The last step: called after every swap, it writes the file after the first.
inline void startupFrameShown() {
    using namespace startup_stamps;
    if (written) return;
    startupStamp("first frame swapped");
    written = true;
    // 100-nanosecond steps since 1601, to microseconds since 1970.
    constexpr unsigned long long kUnixEpoch = 116444736000000000ull;
    std::FILE* out = std::fopen("startup-stamps.txt", "w");
    if (out == nullptr) return;
    for (int i = 0; i < count; ++i) {
        const unsigned long long time =
            (static_cast<unsigned long long>(stamps[i].time.dwHighDateTime) << 32) |
            stamps[i].time.dwLowDateTime;
        // Microseconds since 1970 stay well within a double's exact integers.
        std::fprintf(out, "%.0f %s\n", static_cast<double>((time - kUnixEpoch) / 10),
                     stamps[i].step);
    }
    std::fclose(out);
}

#else

inline void startupStamp(const char*) {}
inline void startupFrameShown() {}

#endif
