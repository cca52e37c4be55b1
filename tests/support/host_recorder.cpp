// The platform services of the core for the native tests: a recorder for the
// messages and POSIX files for the rest.
#include "support/host_recorder.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

FILE* openForReading(const char* path) { return fopen(path, "rb"); }

FILE* createTempFileBeside(const char* target, char* tempPath) {
    if (hostFaults().failTempFile) return nullptr;
    if (snprintf(tempPath, kPathSize, "%s.XXXXXX", target) >= kPathSize) return nullptr;
    const int fd = mkstemp(tempPath);
    if (fd < 0) return nullptr;
    FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        close(fd);
        unlink(tempPath);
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
