#pragma once

// Where start-up's time goes: a build with TILVANE_STARTUP_STAMPS defined (a
// benchmark's build, never the shipped exe) notes the performance counter at
// each step and, at the first frame, writes the steps to "startup-stamps.txt"
// in the working folder, one "microseconds step" a line. Without the define
// every call is empty and the program reads and writes nothing more.
#ifdef TILVANE_STARTUP_STAMPS

#include <windows.h>

#include <cstdio>

namespace startup_stamps {

struct Stamp {
    const char* step;
    LARGE_INTEGER counter;
};
inline Stamp stamps[32];
inline int count;
inline bool written;

}  // namespace startup_stamps

inline void startupStamp(const char* step) {
    using namespace startup_stamps;
    if (written || count == sizeof stamps / sizeof stamps[0]) return;
    stamps[count].step = step;
    QueryPerformanceCounter(&stamps[count].counter);
    ++count;
}

// The last step: called after every swap, it writes the file after the first.
inline void startupFrameShown() {
    using namespace startup_stamps;
    if (written) return;
    startupStamp("first frame swapped");
    written = true;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::FILE* out = std::fopen("startup-stamps.txt", "w");
    if (out == nullptr) return;
    for (int i = 0; i < count; ++i) {
        const double microseconds =
            static_cast<double>(stamps[i].counter.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
        std::fprintf(out, "%.0f %s\n", microseconds, stamps[i].step);
    }
    std::fclose(out);
}

#else

inline void startupStamp(const char*) {}
inline void startupFrameShown() {}

#endif
