#include "document/map_file.h"

#include <cstdio>

#include "document/temp_path.h"

namespace {

const char kLoadMessage[] = "Could`t load file.";
const char kSaveMessage[] = "Could`t save file.";

// A new temporary file for `target`, under the first of its names that no
// file has yet, from ~0000 up at every save; its path goes to `tempPath`.
// Where the file system finds the name too long, the short names are tried
// instead. Null if no name fits or the file cannot be made.
std::FILE* createTempFileFor(const char* target, char* tempPath) {
    bool (*name)(const char*, uint32_t, char*) = tempPathFor;
    for (uint32_t number = 0; number < kTempNames; ++number) {
        if (!name(target, number, tempPath)) return nullptr;
        NewFile outcome = NewFile::failed;
        std::FILE* stream = createNewFile(tempPath, target, outcome);
        if (stream != nullptr) return stream;
        if (outcome == NewFile::nameTooLong && name == tempPathFor) {
            name = shortTempPathFor;
            number = static_cast<uint32_t>(-1);
        } else if (outcome != NewFile::taken) {
            return nullptr;
        }
    }
    return nullptr;
}

// The map written whole into a temporary file beside `target` and put in
// its place.
Placed writeInPlaceOf(const char* target, const Cell* source, int32_t n) {
    char tempPath[kPathSize];
    std::FILE* stream = createTempFileFor(target, tempPath);
    if (stream == nullptr) return Placed::failed;
    bool ok = mapformat::write(stream, source, n);
    ok = std::fflush(stream) == 0 && ok;
    ok = commitToDisk(stream) && ok;
    ok = std::fclose(stream) == 0 && ok;
    const Placed placed = ok ? replaceWithTempFile(tempPath, target) : Placed::failed;
    if (placed != Placed::done) discardNewFile();
    return placed;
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
    // Where the bytes go: the file itself, through any link, so the map
    // replaces that file and the link stays in place.
    char target[kPathSize];
    if (path[0] != '\0' && n >= 0 && n <= kSlotCount && resolveSaveTarget(path, target)) {
        Placed placed = writeInPlaceOf(target, source, n);
        // A name that a link no call shows holds is saved once more, at the
        // file the link names.
        if (placed == Placed::nameHeld && followHiddenLink(path, target))
            placed = writeInPlaceOf(target, source, n);
        if (placed == Placed::done) return true;
    }
    showFileWarning(kSaveMessage);
    return false;
}
