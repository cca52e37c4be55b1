#include "document/temp_path.h"

#include <cstdio>
#include <cstring>

bool tempPathFor(const char* target, uint32_t number, char* tempPath) {
    // "~XXXX.tmp": the number in four hex digits.
    constexpr std::size_t kSuffixLength = 9;
    constexpr std::size_t kLongest = kPathSize - 1;
    const std::size_t length = std::strlen(target);
    std::size_t nameStart = length;
    while (nameStart > 0 && std::strchr("\\/:", target[nameStart - 1]) == nullptr) --nameStart;
    tempPath[0] = '\0';
    if (length == nameStart || length > kLongest || nameStart + kSuffixLength >= kLongest)
        return false;
    // A name too long to keep whole is cut, so that a long file name in a
    // short folder still saves; the cut falls after a byte below 0x80, never
    // inside a character of a double-byte code page (whose lead bytes are
    // all above it).
    std::size_t kept = length - nameStart;
    const std::size_t room = kLongest - kSuffixLength - nameStart;
    if (kept > room) {
        kept = room;
        while (kept > 0 && static_cast<unsigned char>(target[nameStart + kept - 1]) >= 0x80) --kept;
        if (kept == 0) return false;
    }
    std::memcpy(tempPath, target, nameStart + kept);
    std::snprintf(tempPath + nameStart + kept, kPathSize - nameStart - kept, "~%04x.tmp",
                  static_cast<unsigned>(number % kTempNames));
    return true;
}
