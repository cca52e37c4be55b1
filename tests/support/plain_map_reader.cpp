#include "support/plain_map_reader.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using mapformat::Refusal;

struct Bytes {
    const unsigned char* data;
    size_t end;  // the first 0x1A, or the size
    size_t pos;
    int64_t line;      // 1 + the LFs taken so far
    size_t lineStart;  // the byte after the last LF taken
};

// Where a read begins: its line, and its column, from 1, counted in the
// bytes since the line's start (a CR LF only ever ends a read).
struct At {
    int64_t line = 0;
    int64_t column = 1;
};

// One read of a 100-byte text-mode fgets; false if it took nothing.
bool readOne(Bytes& in, char (&buffer)[mapformat::kLineSize], At& at) {
    at.line = in.line;
    at.column = static_cast<int64_t>(in.pos - in.lineStart) + 1;
    int length = 0;
    while (length < mapformat::kLineSize - 1 && in.pos < in.end) {
        char c = static_cast<char>(in.data[in.pos++]);
        if (c == '\r' && in.pos < in.end && in.data[in.pos] == '\n') {
            ++in.pos;
            c = '\n';
        }
        buffer[length++] = c;
        if (c == '\n') {
            ++in.line;
            in.lineStart = in.pos;
            break;
        }
    }
    buffer[length] = '\0';
    return length > 0;
}

bool readSignificant(Bytes& in, char (&buffer)[mapformat::kLineSize], At& at) {
    while (readOne(in, buffer, at)) {
        if (buffer[0] != '#' && buffer[0] != '\n') return true;
    }
    return false;
}

// The line the end of the data stands on: a 0x1A on the line after the LF
// before it, a plain end on the last line that has a byte.
int64_t lineOfEnd(const unsigned char* data, size_t size, size_t end) {
    int64_t line = 1;
    for (size_t i = 0; i < end; ++i) line += data[i] == '\n';
    if (end == size && end > 0 && data[end - 1] == '\n') --line;
    return line;
}

enum class Number { Ok, None, TooLarge };

Number number(const char*& p, int32_t& value) {
    char* after = nullptr;
    errno = 0;
    const long long v = std::strtoll(p, &after, 10);
    if (after == p) return Number::None;
    p = after;
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return Number::TooLarge;
    value = static_cast<int32_t>(v);
    return Number::Ok;
}

Refusal notACount(const char* line) {
    if (std::memcmp(line, "\xEF\xBB\xBF", 3) == 0 && strncasecmp(line + 3, "rows", 4) == 0) {
        return Refusal::ByteOrderMarkBeforeCount;
    }
    const size_t blanks = std::strspn(line, " \t\v\f\r");
    if (blanks > 0 && strncasecmp(line + blanks, "rows", 4) == 0) return Refusal::BlankBeforeCount;
    if (strncasecmp(line, "rows", 4) == 0) return Refusal::CountNotInCapitals;
    return Refusal::NotACountLine;
}

void refuse(PlainOutcome& outcome, Refusal refusal, int64_t line, int64_t column = 1) {
    outcome.ok = false;
    outcome.refusal = refusal;
    outcome.line = line;
    outcome.column = column;
}

void refuse(PlainOutcome& outcome, Refusal refusal, const At& at) {
    refuse(outcome, refusal, at.line, at.column);
}

}  // namespace

void plainParse(const unsigned char* data, size_t size, PlainOutcome& outcome) {
    const void* ctrlZ = size > 0 ? std::memchr(data, 0x1A, size) : nullptr;
    Bytes in{data,
             ctrlZ ? static_cast<size_t>(static_cast<const unsigned char*>(ctrlZ) - data) : size, 0,
             1, 0};
    const int64_t endLine = lineOfEnd(data, size, in.end);
    outcome = PlainOutcome{};

    char line[mapformat::kLineSize];
    At at;
    if (!readSignificant(in, line, at)) return refuse(outcome, Refusal::NoCountLine, endLine);
    if (std::strncmp(line, "ROWS", 4) != 0) return refuse(outcome, notACount(line), at);
    const char* p = line + 4;
    int32_t count = 0;
    switch (number(p, count)) {
    case Number::Ok: break;
    case Number::None: return refuse(outcome, Refusal::NoNumberAfterRows, at);
    case Number::TooLarge: return refuse(outcome, Refusal::NumberPast32Bits, at);
    }
    if (count < 0) return refuse(outcome, Refusal::NegativeCount, at);
    if (count > kSlotCount) return refuse(outcome, Refusal::CountAboveSlots, at);

    for (int32_t i = 0; i < count; ++i) {
        if (!readSignificant(in, line, at)) {
            outcome.pairsRead = i;
            return refuse(outcome, Refusal::EndsBeforeAllPairs, endLine);
        }
        p = line;
        Number first = number(p, outcome.cells[i].x);
        Number second = first == Number::Ok ? number(p, outcome.cells[i].y) : first;
        if (second == Number::None) return refuse(outcome, Refusal::NotAPair, at);
        if (second == Number::TooLarge) return refuse(outcome, Refusal::NumberPast32Bits, at);
    }
    outcome.ok = true;
    outcome.n = count;
    outcome.pairsRead = count;
}
