#include "document/map_file.h"

#include <cstdio>
#include <cstring>

namespace {

const char kLoadMessage[] = "Could`t load file.";
const char kSaveMessage[] = "Could`t save file.";

constexpr int kCtrlZ = 0x1A;

// The white space a formatted scan skips.
bool isScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "%d" without its undefined behaviour: white space, an optional sign, at
// least one digit; a value outside 32 bits fails instead of wrapping.
bool scanInt(const char*& p, int32_t& value) {
    while (isScanSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    if (!isDigit(*p)) return false;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    while (isDigit(*p)) {
        magnitude = magnitude * 10 + (*p++ - '0');
        if (magnitude > limit) return false;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

// NOTE: getc takes the stream's lock for every byte, which made reading a
// large file about ten times slower than a bare pass over its bytes. A map
// file is read on the one thread that opened it, so the forms without the
// lock are safe.
int nextByte(std::FILE* stream) {
#ifdef _WIN32
    return _getc_nolock(stream);
#else
    return getc_unlocked(stream);
#endif
}

bool isSignificant(const char* line) { return line[0] != '#' && line[0] != '\n'; }

bool writeText(std::FILE* stream, const char* text) { return std::fputs(text, stream) >= 0; }

}  // namespace

namespace mapformat {

bool readLine(std::FILE* stream, char (&buffer)[MapFile::kLineSize]) {
    int length = 0;
    while (length < MapFile::kLineSize - 1) {
        int c = nextByte(stream);
        if (c == EOF) break;
        if (c == kCtrlZ) {
            // Pushed back so every later read stops here too.
            std::ungetc(c, stream);
            break;
        }
        if (c == '\r') {
            const int next = nextByte(stream);
            if (next == '\n') {
                c = '\n';
            } else if (next != EOF) {
                std::ungetc(next, stream);
            }
        }
        buffer[length++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buffer[length] = '\0';
    return length > 0;
}

bool scanCountLine(const char* line, int32_t& n) {
    if (std::strncmp(line, "ROWS", 4) != 0) return false;
    const char* p = line + 4;
    return scanInt(p, n);
}

bool scanPairLine(const char* line, Cell& cell) {
    const char* p = line;
    Cell scanned{};
    if (!scanInt(p, scanned.x) || !scanInt(p, scanned.y)) return false;
    cell = scanned;
    return true;
}

bool parse(std::FILE* stream, int32_t& n, Cell (&out)[MapFile::kMaxCells]) {
    char line[MapFile::kLineSize];
    int32_t declared = 0;
    if (!MapFile::readSignificantLine(stream, line) || !scanCountLine(line, declared)) return false;
    if (declared < 0 || declared > MapFile::kMaxCells) return false;

    Cell read[MapFile::kMaxCells];
    for (int32_t i = 0; i < declared; ++i) {
        if (!MapFile::readSignificantLine(stream, line) || !scanPairLine(line, read[i])) return false;
    }
    std::memcpy(out, read, sizeof(Cell) * static_cast<size_t>(declared));
    n = declared;
    return true;
}

bool write(std::FILE* stream, const Cell* source, int32_t n) {
    // Written in binary with explicit CR LF, so the bytes are the same from
    // every build of the program.
    char line[48];
    std::snprintf(line, sizeof line, "ROWS %d\r\n\r\n", static_cast<int>(n));
    if (!writeText(stream, line)) return false;
    for (int32_t i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%d %d\r\n", static_cast<int>(source[i].x),
                      static_cast<int>(source[i].y));
        if (!writeText(stream, line)) return false;
    }
    return true;
}

}  // namespace mapformat

MapFile::MapFile() : path{}, title{}, rowCount(-1), cells{} {}

bool MapFile::readSignificantLine(std::FILE* stream, char (&buffer)[kLineSize]) {
    while (mapformat::readLine(stream, buffer)) {
        if (isSignificant(buffer)) return true;
    }
    buffer[0] = '\0';
    return false;
}

bool MapFile::load() {
    std::FILE* stream = path[0] != '\0' ? openForReading(path) : nullptr;
    if (stream == nullptr) {
        showFileWarning(kLoadMessage);
        return false;
    }
    const bool ok = mapformat::parse(stream, rowCount, cells);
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
