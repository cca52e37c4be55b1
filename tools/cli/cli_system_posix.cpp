/*
 * Opens inputs, yields each argument as one file name and writes text, with names and bytes passed
 * on unconverted.
 */
#include <sys/stat.h>

#include <cerrno>

#include "tools/cli/cli_system.h"

namespace cli {

std::FILE* openForReading(const char* name, int& error) {
    std::FILE* stream = std::fopen(name, "rb");
    if (stream == nullptr) {
        error = errno;
        return nullptr;
    }
    // NOTE: glibc opens a folder for reading; only the first read fails.
    struct stat status;
    // If fstat itself fails, the stream is still returned.
    if (fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(stream);
        error = EISDIR;
        return nullptr;
    }
    return stream;
}

Matches::Matches(const char* argument) : argument_(argument) { name_[0] = '\0'; }

Matches::~Matches() = default;

// Wildcards are left to the shell: the first call yields the argument unchecked, later ones leave
// `name` alone.
bool Matches::next(const char*& name) {
    if (done_) return false;
    done_ = true;
    ++count_;
    name = argument_;
    return true;
}

// False on a short write, when part of `text` may already be out.
bool writeToStream(std::FILE* stream, const char* text, size_t length) {
    return std::fwrite(text, 1, length, stream) == length;
}

}  // namespace cli
