// POSIX: mkstemps beside the target, fsync, rename(2).
#include "tools/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Always returns false, so a caller can fill in the reason and bail out in one return. The message
// is cut to fit whySize.
bool failed(const char* what, int error, char* why, size_t whySize) {
    std::snprintf(why, whySize, "%s: %s", what, std::strerror(error));
    return false;
}

}  // namespace

// Only the closing rename touches path, so a failure before it leaves any old file as it was.
bool writeWholeFile(const char* path, const void* bytes, size_t size, char* why, size_t whySize) {
    static const char kSuffix[] = ".tmp";
    char temp[4096];
    // The same directory means the same filesystem, which rename needs.
    const int length = std::snprintf(temp, sizeof temp, "%s~XXXXXX%s", path, kSuffix);
    if (length < 0 || static_cast<size_t>(length) >= sizeof temp)
        return failed("cannot write", ENAMETOOLONG, why, whySize);
    // The suffix length leaves out the terminating null: 5 - 1 = 4. The X's in temp are replaced
    // in place, so temp then holds the real name.
    const int fd = mkstemps(temp, sizeof kSuffix - 1);
    if (fd < 0) return failed("cannot write", errno, why, whySize);
    // mkstemps makes the file 0600; an image is for others to read as well,
    // as far as the umask lets them.
    const mode_t mask = umask(0);
    umask(mask);
    // With a umask of 022 this gives 0644.
    fchmod(fd, 0666 & ~mask);
    const char* p = static_cast<const char*>(bytes);
    size_t left = size;
    int error = 0;
    while (left > 0 && error == 0) {
        const ssize_t written = write(fd, p, left);
        if (written < 0) {
            // After EINTR, p and left are unchanged, so the same write is retried.
            if (errno != EINTR) error = errno;
            continue;
        }
        // A write may be short; the loop goes on with the rest.
        p += written;
        left -= static_cast<size_t>(written);
    }
    // The data must reach the disk before the rename, or a crash could leave path naming an
    // incomplete file.
    if (error == 0 && fsync(fd) != 0) error = errno;
    // Closes even after an error, but keeps the first error.
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temp, path) != 0) error = errno;
    if (error != 0) {
        unlink(temp);
        return failed("cannot write", error, why, whySize);
    }
    return true;
}
