#include "tools/cli/cli_system.h"

#include <cstdarg>

namespace cli {

bool print(std::FILE* stream, const char* format, ...) {
    // One line of a report: a name, at most kNameSize, and a sentence.
    static char text[kNameSize + 1024];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) return false;
    const size_t size = static_cast<size_t>(length) < sizeof text ? length : sizeof text - 1;
    return writeText(stream, text, size);
}

}  // namespace cli
