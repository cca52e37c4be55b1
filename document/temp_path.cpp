#include "document/temp_path.h"

#include <cstdio>
#include <cstring>

bool tempPathFor(const char* target, uint32_t number, char* tempPath) {
    // "~XXXX.tmp": the number in four hex digits.
    constexpr std::size_t kSuffixLength = 9;
    const std::size_t length = std::strlen(target);
    if (length == 0 || length + kSuffixLength >= static_cast<std::size_t>(kPathSize)) {
        tempPath[0] = '\0';
        return false;
    }
    std::memcpy(tempPath, target, length);
    std::snprintf(tempPath + length, kPathSize - length, "~%04x.tmp",
                  static_cast<unsigned>(number % kTempNames));
    return true;
}
