#pragma once

#include <cstdio>
#include <string>

// A file's bytes as a test message can show them: printable ASCII as it is,
// everything else (and the backslash) as \xNN, so CR, LF, NUL and 0x1A can be
// told apart in a failure.
inline std::string printableBytes(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}
