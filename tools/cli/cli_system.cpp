#include "tools/cli/cli_system.h"

#include <cstdarg>

#include "document/host.h"

// The editor's scans of a name (fileNameStart, tempPathFor) ask the host
// where a double-byte character begins; a tool is its own host, and its
// names are UTF-8, where no byte of a character above U+007F is below 0x80:
// no such byte is a separator, and tempPathFor's cut, after a byte below
// 0x80, never falls inside one.
bool isLeadByte(char) { return false; }

namespace cli {

bool writeText(std::FILE* stream, const char* text, size_t length) {
    // NOTE: msvcrt buffers stderr as well as stdout when it is a file or a
    // pipe, and hands it to the system only at exit; glibc buffers stdout
    // alone. Either way, text kept in one stream's buffer would come out
    // after text the other wrote later.
    std::fflush(stream == stderr ? stdout : stderr);
    const bool written = writeToStream(stream, text, length);
    if (stream == stderr) std::fflush(stderr);
    return written;
}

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
