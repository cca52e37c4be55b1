#include "document/map_file.h"

#include <cstdio>

#include "document/temp_path.h"

namespace {

const char kLoadMessage[] = "Could`t load file.";
const char kSaveMessage[] = "Could`t save file.";

// A new temporary file for `target`, under the first of its names that no
// file has yet, from ~0000 up at every save; its path goes to `tempPath`.
// Null if the name does not fit or the file cannot be made.
std::FILE* createTempFileFor(const char* target, char* tempPath) {
    for (uint32_t number = 0; number < kTempNames; ++number) {
        if (!tempPathFor(target, number, tempPath)) return nullptr;
        bool taken = false;
        std::FILE* stream = createNewFile(tempPath, taken);
        if (stream != nullptr || !taken) return stream;
    }
    return nullptr;
}

}  // namespace

MapFile::MapFile() : path{}, title{}, rowCount(-1), cells{} {}

bool MapFile::load() {
    std::FILE* stream = path[0] != '\0' ? openForReading(path) : nullptr;
    if (stream == nullptr) {
        showFileWarning(kLoadMessage);
        return false;
    }
    mapformat::Verdict verdict;
    const bool ok = mapformat::parse(stream, rowCount, cells, verdict);
    std::fclose(stream);
    if (!ok) showFileWarning(kLoadMessage);
    return ok;
}

bool MapFile::save(const Cell* source, int32_t n) {
    // Where the bytes go: the file itself, through any link, so the rename
    // below replaces that file and leaves the link in place.
    char target[kPathSize];
    char tempPath[kPathSize];
    std::FILE* stream = nullptr;
    if (path[0] != '\0' && n >= 0 && n <= kSlotCount && resolveSaveTarget(path, target)) {
        stream = createTempFileFor(target, tempPath);
    }
    if (stream == nullptr) {
        showFileWarning(kSaveMessage);
        return false;
    }
    bool ok = mapformat::write(stream, source, n);
    ok = std::fflush(stream) == 0 && ok;
    ok = commitToDisk(stream) && ok;
    ok = std::fclose(stream) == 0 && ok;
    ok = ok && replaceWithTempFile(tempPath, target);
    if (!ok) {
        std::remove(tempPath);
        showFileWarning(kSaveMessage);
    }
    return ok;
}
