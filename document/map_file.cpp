#include "document/map_file.h"

#include <cstdio>

namespace {

const char kLoadMessage[] = "Could`t load file.";
const char kSaveMessage[] = "Could`t save file.";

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
    if (path[0] == '\0' || n < 0 || n > kMaxCells) {
        showFileWarning(kSaveMessage);
        return false;
    }
    char tempPath[kPathSize];
    std::FILE* stream = createTempFileBeside(path, tempPath);
    if (stream == nullptr) {
        showFileWarning(kSaveMessage);
        return false;
    }
    bool ok = mapformat::write(stream, source, n);
    ok = std::fflush(stream) == 0 && ok;
    ok = commitToDisk(stream) && ok;
    ok = std::fclose(stream) == 0 && ok;
    ok = ok && replaceWithTempFile(tempPath, path);
    if (!ok) {
        std::remove(tempPath);
        showFileWarning(kSaveMessage);
    }
    return ok;
}
