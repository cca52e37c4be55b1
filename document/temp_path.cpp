#include "document/temp_path.h"

#include <cstdio>
#include <cstring>

std::size_t fileNameStart(const char* path, const char* separators) {
    std::size_t start = 0;
    for (std::size_t i = 0; path[i] != '\0'; ++i) {
        if (isLeadByte(path[i]) && path[i + 1] != '\0') {
            ++i;
        } else if (std::strchr(separators, path[i]) != nullptr) {
            start = i + 1;
        }
    }
    return start;
}

bool tempPathFor(const char* target, uint32_t number, char* tempPath) {
    // "~XXXX.tmp": the number in four hex digits.
    constexpr std::size_t kSuffixLength = 9;
    constexpr std::size_t kLongest = kPathSize - 1;
    const std::size_t length = std::strlen(target);
    const std::size_t nameStart = fileNameStart(target);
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

bool shortTempPathFor(const char* target, uint32_t number, char* tempPath) {
    // "~tilvaneXXXX.tmp", the number in four hex digits.
    constexpr std::size_t kNameLength = 16;
    const std::size_t nameStart = fileNameStart(target);
    tempPath[0] = '\0';
    if (nameStart + kNameLength >= static_cast<std::size_t>(kPathSize)) return false;
    std::memcpy(tempPath, target, nameStart);
    std::snprintf(tempPath + nameStart, kPathSize - nameStart, "~tilvane%04x.tmp",
                  static_cast<unsigned>(number % kTempNames));
    return true;
}
