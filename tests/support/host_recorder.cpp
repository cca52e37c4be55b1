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

// The list lives as long as the process, so the warnings of one test stay for the next until a
// caller clears them.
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
    // Where char is signed, 0x81 would read as -127 and miss both ranges.
    const unsigned char byte = static_cast<unsigned char>(c);
    return hostFaults().doubleByteCodePage &&
           ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

FILE* openForReading(const char* path) { return fopen(path, "rb"); }

namespace {

// The temporary file of the save in progress, as the shell holds it.
std::string newFile;

}  // namespace

std::vector<std::string>& triedTempNames() {
    static std::vector<std::string> names;
    return names;
}

// As under Wine: a link to a missing file shows to no call, so it is its own
// target until the finished map will not go there.
bool resolveSaveTarget(const char* path, char* finalPath) {
    if (hostFaults().failResolve) return false;
    struct stat entry;
    char resolved[PATH_MAX];
    const char* found = path;
    if (lstat(path, &entry) == 0 && S_ISLNK(entry.st_mode) && realpath(path, resolved) != nullptr)
        found = resolved;
    // The terminator needs room too, so the longest path accepted has kPathSize - 1 characters; on
    // refusal finalPath stays untouched.
    if (strlen(found) >= static_cast<size_t>(kPathSize)) return false;
    strcpy(finalPath, found);
    return true;
}

FILE* createNewFile(const char* path, const char* like, NewFile& outcome) {
    (void)like;
    triedTempNames().push_back(path);
    outcome = NewFile::failed;
    if (hostFaults().failTempFile) return nullptr;
    if (hostFaults().takenNames != 0) {
        // A positive count runs down, so 2 refuses two tries and lets the third through; a
        // negative one stays and refuses every try.
        if (hostFaults().takenNames > 0) --hostFaults().takenNames;
        outcome = NewFile::taken;
        return nullptr;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        outcome = errno == EEXIST         ? NewFile::taken
                  : errno == ENAMETOOLONG ? NewFile::nameTooLong
                                          : NewFile::failed;
        return nullptr;
    }
    FILE* stream = fdopen(fd, "wb");
    // The descriptor is still ours when fdopen() fails, and outcome still says failed.
    if (stream == nullptr) {
        close(fd);
        unlink(path);
        return nullptr;
    }
    newFile = path;
    outcome = NewFile::made;
    return stream;
}

void discardNewFile() {
    if (!newFile.empty()) unlink(newFile.c_str());
    newFile.clear();
}

bool commitToDisk(FILE* stream) {
    if (hostFaults().failCommit) return false;
    // fsync() does not reach what stdio still buffers, so the caller must flush the stream first.
    return fsync(fileno(stream)) == 0;
}

Placed replaceWithTempFile(const char* tempPath, const char* target) {
    if (hostFaults().failReplace) return Placed::failed;
    struct stat entry;
    if (stat(target, &entry) == 0) {
        if (rename(tempPath, target) != 0) return Placed::failed;
        newFile.clear();
        return Placed::done;
    }
    // Unlike rename(), link() never replaces a name. A dangling link at target fails stat() above
    // yet holds its name, so it ends here as nameHeld. After success the file has two names, and
    // discardNewFile() drops the temporary one.
    if (link(tempPath, target) != 0) return errno == EEXIST ? Placed::nameHeld : Placed::failed;
    discardNewFile();
    return Placed::done;
}

bool followHiddenLink(const char* path, char* finalPath) {
    char named[PATH_MAX];
    const ssize_t length = readlink(path, named, sizeof named - 1);
    if (length <= 0) return false;
    named[length] = '\0';
    std::string target = named;
    if (target[0] != '/') {
        const std::string link = path;
        // A relative target counts from the link's directory: /a/b pointing to c gives /a/c. With
        // no slash in the path, npos + 1 is 0 and nothing goes in front.
        target = link.substr(0, link.rfind('/') + 1) + target;
    }
    if (target.size() >= static_cast<size_t>(kPathSize)) return false;
    strcpy(finalPath, target.c_str());
    return true;
}
