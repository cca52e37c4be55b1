// POSIX: mkstemps beside the target, fsync, rename(2).
#include "tools/cli/whole_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The temporary file being written, for the signal handler: a run stopped
// with Ctrl+C or `kill` removes it on its way out. (SIGKILL cannot be
// caught; it leaves the temporary file, never a part of the picture.)
char pendingTemp[4096];
volatile sig_atomic_t tempPending = 0;

constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void removeTempAndStop(int number) {
    if (tempPending) unlink(pendingTemp);
    ::signal(number, SIG_DFL);
    raise(number);
}

void catchStops() {
    static bool caught = false;
    if (caught) return;
    caught = true;
    for (const int s : kStops) {
        struct sigaction action = {};
        action.sa_handler = removeTempAndStop;
        sigemptyset(&action.sa_mask);
        // A handler someone set before (or SIG_IGN) is theirs to keep.
        struct sigaction before = {};
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_DFL)
            sigaction(s, &action, nullptr);
    }
}

bool failed(int error, char* why, size_t whySize) {
    std::snprintf(why, whySize, "%s", std::strerror(error));
    return false;
}

// As the kernel follows links: at most 40 in a row.
constexpr int kMaxLinks = 40;

}  // namespace

bool followLinks(const char* name, char* path, size_t size, char* why, size_t whySize) {
    if (std::strlen(name) >= size) return failed(ENAMETOOLONG, why, whySize);
    std::strcpy(path, name);
    for (int links = 0;; ++links) {
        struct stat entry;
        if (lstat(path, &entry) != 0) {
            // A folder on the way that is missing or a file: the name is
            // free, and writing there fails with that reason.
            if (errno != ENOENT && errno != ENOTDIR) return failed(errno, why, whySize);
            return true;
        }
        if (!S_ISLNK(entry.st_mode)) return true;
        if (links == kMaxLinks) return failed(ELOOP, why, whySize);
        char link[4096];
        const ssize_t n = readlink(path, link, sizeof link - 1);
        if (n < 0) return failed(errno, why, whySize);
        link[n] = '\0';
        // A relative link is read from the folder the link is in.
        const char* slash = std::strrchr(path, '/');
        const size_t keep = link[0] == '/' || slash == nullptr ? 0 : slash - path + 1;
        if (keep + static_cast<size_t>(n) >= size) return failed(ENAMETOOLONG, why, whySize);
        std::memcpy(path + keep, link, static_cast<size_t>(n) + 1);
    }
}

bool writeWholeFile(const char* name, const void* bytes, size_t size, char* why, size_t whySize) {
    static const char kSuffix[] = ".tmp";
    static char path[4096 - sizeof "~XXXXXX.tmp"];
    if (!followLinks(name, path, sizeof path, why, whySize)) return false;
    catchStops();
    char* const temp = pendingTemp;
    const int length = std::snprintf(temp, sizeof pendingTemp, "%s~XXXXXX%s", path, kSuffix);
    if (length < 0 || static_cast<size_t>(length) >= sizeof pendingTemp)
        return failed(ENAMETOOLONG, why, whySize);
    // Blocked while the name is made and the file created, so a stop cannot
    // fall between the two and leave a file no handler knows of.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (const int s : kStops) sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, &before);
    const int fd = mkstemps(temp, sizeof kSuffix - 1);
    const int createError = errno;
    tempPending = fd >= 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) return failed(createError, why, whySize);
    // mkstemps makes the file 0600. A file that is replaced keeps who may
    // read it (a private map merged stays private): its group where we may
    // give it, then its mode, both before a byte is written. A new file is
    // for others to read as well, as far as the umask lets them.
    struct stat old;
    if (stat(path, &old) == 0 && S_ISREG(old.st_mode)) {
        // The owner is root's to give; the group ours where we are in it.
        const bool groupKept = fchown(fd, old.st_uid, old.st_gid) == 0 ||
                               fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
        // Another group than the old one gets none of the old group's rights.
        fchmod(fd, old.st_mode & (groupKept ? 0777 : 0707));
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    const char* p = static_cast<const char*>(bytes);
    size_t left = size;
    int error = 0;
    while (left > 0 && error == 0) {
        const ssize_t written = write(fd, p, left);
        if (written < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        p += written;
        left -= static_cast<size_t>(written);
    }
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    sigprocmask(SIG_BLOCK, &stops, &before);
    if (error == 0 && std::rename(temp, path) != 0) error = errno;
    if (error != 0) unlink(temp);
    tempPending = 0;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (error != 0) return failed(error, why, whySize);
    return true;
}
