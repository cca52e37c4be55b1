// The platform services of the core for the native tests: a recorder for the
// messages and POSIX files for the rest.
#include "support/host_recorder.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "document/host.h"

std::vector<std::string>& shownWarnings() {
    static std::vector<std::string> warnings;
    return warnings;
}

HostFaults& hostFaults() {
    static HostFaults faults;
    return faults;
}

void showFileWarning(const char* text) { shownWarnings().push_back(text); }

bool isLeadByte(char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    return hostFaults().doubleByteCodePage &&
           ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

FILE* openForReading(const char* path) { return fopen(path, "rb"); }

bool resolveSaveTarget(const char* path, char* finalPath) {
    if (hostFaults().failResolve) return false;
    struct stat entry;
    if (lstat(path, &entry) != 0 || !S_ISLNK(entry.st_mode)) {
        if (strlen(path) >= static_cast<size_t>(kPathSize)) return false;
        strcpy(finalPath, path);
        return true;
    }
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr || strlen(resolved) >= static_cast<size_t>(kPathSize))
        return false;
    strcpy(finalPath, resolved);
    return true;
}

FILE* createNewFile(const char* path, bool& taken) {
    taken = false;
    if (hostFaults().failTempFile) return nullptr;
    if (hostFaults().takenNames != 0) {
        if (hostFaults().takenNames > 0) --hostFaults().takenNames;
        taken = true;
        return nullptr;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        taken = errno == EEXIST;
        return nullptr;
    }
    FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        close(fd);
        unlink(path);
    }
    return stream;
}

bool commitToDisk(FILE* stream) {
    if (hostFaults().failCommit) return false;
    return fsync(fileno(stream)) == 0;
}

bool replaceWithTempFile(const char* tempPath, const char* target) {
    if (hostFaults().failReplace) return false;
    return rename(tempPath, target) == 0;
}
