#include "document/map_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mapformat {

namespace {

constexpr char kCtrlZ = 0x1A;

// The white space a formatted scan skips.
bool isScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The one rule of which reads count: not empty (only its line end) and not
// beginning with '#'. `length` leaves the line end out.
bool isSignificant(char first, size_t length) { return length != 0 && first != '#'; }

// Reads from the stream are whole multiples of this when they can be:
// glibc's and msvcrt's fread hand such a request straight to the system,
// where any other size costs a second call and a copy through the stream's
// own buffer.
constexpr size_t kReadGrain = 4096;
// Room kept at the front of a block for the unread tail of the last fill,
// more than one read and a whole number of cache lines.
constexpr size_t kHead = 128;
static_assert(kHead > static_cast<size_t>(kLongestRead), "the tail fits the head");

enum class Scanned { Number, NoNumber, TooLarge };

// "%d" without its undefined behaviour: white space, an optional sign, at
// least one digit; a value outside 32 bits is refused instead of wrapping.
Scanned scanInt(const char*& p, int32_t& value) {
    while (isScanSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    if (!isDigit(*p)) return Scanned::NoNumber;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    while (isDigit(*p)) {
        magnitude = magnitude * 10 + (*p++ - '0');
        if (magnitude > limit) return Scanned::TooLarge;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return Scanned::Number;
}

// "ROWS" in any mix of cases.
bool startsWithRowsInAnyCase(const char* p) {
    const char upper[] = "ROWS";
    for (int i = 0; i < 4; ++i) {
        const char c = (p[i] >= 'a' && p[i] <= 'z') ? static_cast<char>(p[i] - 'a' + 'A') : p[i];
        if (c != upper[i]) return false;
    }
    return true;
}

// What a line that is not a count line looks like, for the reason given.
Refusal whyNotACountLine(const char* line) {
    if (std::strncmp(line, "\xEF\xBB\xBF", 3) == 0 && startsWithRowsInAnyCase(line + 3)) {
        return Refusal::ByteOrderMarkBeforeCount;
    }
    const char* p = line;
    while (isScanSpace(*p) && *p != '\n') ++p;
    if (p != line && startsWithRowsInAnyCase(p)) return Refusal::BlankBeforeCount;
    if (startsWithRowsInAnyCase(line)) return Refusal::CountNotInCapitals;
    return Refusal::NotACountLine;
}

Refusal refusalOf(Scanned scanned, Refusal noNumber) {
    switch (scanned) {
    case Scanned::Number: break;
    case Scanned::NoNumber: return noNumber;
    case Scanned::TooLarge: return Refusal::NumberPast32Bits;
    }
    return Refusal::None;
}

// Keeps the first number of `p` that does not fit 32 bits, as written.
void keepWideNumber(const char* p, Verdict& verdict) {
    for (;;) {
        while (isScanSpace(*p)) ++p;
        const char* start = p;
        int32_t ignored = 0;
        const Scanned s = scanInt(p, ignored);
        if (s == Scanned::NoNumber) return;
        if (s == Scanned::TooLarge) {
            while (isDigit(*p)) ++p;
            const size_t room = sizeof verdict.number - 1;
            const size_t length = static_cast<size_t>(p - start);
            if (length <= room) {
                std::memcpy(verdict.number, start, length);
                verdict.number[length] = '\0';
            } else {
                std::memcpy(verdict.number, start, room - 3);
                std::memcpy(verdict.number + room - 3, "...", 4);
            }
            return;
        }
    }
}

bool refuse(Verdict& verdict, Refusal refusal, int64_t line, int64_t column = 1) {
    verdict.refusal = refusal;
    verdict.line = line;
    verdict.column = column;
    return false;
}

// Refused at the read just taken.
bool refuseRead(Verdict& verdict, Refusal refusal, const LineReader& reader) {
    return refuse(verdict, refusal, reader.lineOfLastRead(), reader.columnOfLastRead());
}

// The end came before the line the file needed.
bool refuseAtEnd(Verdict& verdict, const LineReader& reader, Refusal refusal) {
    verdict.endedByCtrlZ = reader.endedByCtrlZ();
    if (reader.failed()) {
        verdict.systemError = reader.systemError();
        refusal = Refusal::ReadError;
    }
    return refuse(verdict, refusal, reader.lineOfEnd());
}

}  // namespace

LineReader::LineReader(std::FILE* stream, char* block, size_t blockSize)
    : stream_(stream), block_(block), blockSize_(blockSize), end_(block), at_{block} {}

void LineReader::refill() {
    // The unread tail, shorter than one read, moves to just before where the
    // fresh bytes go, so that a read and the LF after its CR always lie side
    // by side in the block. In a block of the program's size the fresh bytes
    // start kHead in, so the system copies them to an aligned address; a
    // block too small for that takes them right after the tail.
    const size_t kept = static_cast<size_t>(end_ - at_.pos);
    const size_t head = blockSize_ >= kHead + kReadGrain ? kHead : kept;
    char* fresh = block_ + head;
    std::memmove(fresh - kept, at_.pos, kept);
    at_.pos = fresh - kept;
    end_ = fresh;
    if (noMoreBytes_) return;
    size_t room = blockSize_ - head;
    if (room >= kReadGrain) room -= room % kReadGrain;
    size_t got = std::fread(fresh, 1, room, stream_);
    if (const void* ctrlZ = std::memchr(fresh, kCtrlZ, got)) {
        got = static_cast<size_t>(static_cast<const char*>(ctrlZ) - fresh);
        ctrlZ_ = true;
        noMoreBytes_ = true;
    } else if (got < room) {
        noMoreBytes_ = true;
        if (std::ferror(stream_)) {
            failed_ = true;
            error_ = errno;
        }
    }
    end_ += got;
}

const char* LineReader::refillFrom() const {
    // One read looks at most 100 bytes ahead: 99 characters and, after a CR
    // in the 99th, the LF that would make it a line end.
    return noMoreBytes_ ? end_ + 1 : end_ - kLongestRead;
}

// How far one read looks for its LF. Only the first 100 bytes matter, but
// glibc's memchr finds an LF sooner when told it may look further; 256
// keeps a long line without LFs from being looked through more than about
// three times.
constexpr size_t kLfLookahead = 256;

inline bool LineReader::cut(Place& at, const char* end, const char*& bytes, size_t& taken,
                            bool& crlf) {
    constexpr size_t kLongest = kLongestRead;
    const size_t available = static_cast<size_t>(end - at.pos);
    if (available == 0) return false;
    const size_t window = available < kLongest + 1 ? available : kLongest + 1;
    const size_t look = available < kLfLookahead ? available : kLfLookahead;
    bytes = at.pos;
    crlf = false;
    bool endsLine = false;
    const char* lf = static_cast<const char*>(std::memchr(at.pos, '\n', look));
    if (lf != nullptr && static_cast<size_t>(lf - at.pos) <= kLongest) {
        const size_t lfAt = static_cast<size_t>(lf - at.pos);
        crlf = lfAt > 0 && at.pos[lfAt - 1] == '\r';
        // An LF that would be the 100th character is the next read's.
        endsLine = crlf || lfAt < kLongest;
        taken = endsLine ? lfAt + 1 : kLongest;
    } else {
        taken = window < kLongest ? window : kLongest;
    }
    at.pos += taken;
    at.column = at.lastEnded ? 1 : at.column + static_cast<int64_t>(at.lastLength);
    at.lastBegan = at.lastEnded;
    at.lastEnded = endsLine;
    at.lastLength = endsLine ? taken - 1 - crlf : taken;
    at.line += endsLine;
    return true;
}

bool LineReader::nextRead(const char*& bytes, size_t& taken, bool& crlf) {
    if (at_.pos >= refillFrom()) refill();
    return cut(at_, end_, bytes, taken, crlf);
}

void LineReader::copyRead(const char* bytes, size_t taken, bool crlf, char (&buffer)[kLineSize]) {
    if (crlf) {
        std::memcpy(buffer, bytes, taken - 2);
        buffer[taken - 2] = '\n';
        buffer[taken - 1] = '\0';
    } else {
        std::memcpy(buffer, bytes, taken);
        buffer[taken] = '\0';
    }
}

bool LineReader::readLine(char (&buffer)[kLineSize]) {
    const char* bytes = nullptr;
    size_t taken = 0;
    bool crlf = false;
    if (!nextRead(bytes, taken, crlf)) {
        buffer[0] = '\0';
        return false;
    }
    copyRead(bytes, taken, crlf, buffer);
    return true;
}

bool LineReader::readSignificantLine(char (&buffer)[kLineSize]) {
    const char* bytes = nullptr;
    size_t taken = 0;
    bool crlf = false;
    while (nextRead(bytes, taken, crlf)) {
        if (isSignificant(bytes[0], at_.lastLength)) {
            copyRead(bytes, taken, crlf, buffer);
            return true;
        }
    }
    buffer[0] = '\0';
    return false;
}

int64_t LineReader::lineOfEnd() const {
    // A file whose last byte is an LF ends on the line that LF closes; a
    // 0x1A stands on the line after it.
    if (!ctrlZ_ && at_.lastEnded && at_.line > 1) return at_.line - 1;
    return at_.line;
}

void describe(const Verdict& verdict, char* text, size_t size) {
    const char* sentence = verdict.refusal == Refusal::NumberPast32Bits
                               ? "a number does not fit 32 bits"
                               : "the file loads";
    switch (verdict.refusal) {
    case Refusal::None: break;
    case Refusal::NoCountLine: sentence = "no count line before the end of the file"; break;
    case Refusal::NotACountLine: sentence = "the first significant line is not a count line"; break;
    case Refusal::CountNotInCapitals:
        sentence = "the first significant line is not a count line: ROWS must be in capitals";
        break;
    case Refusal::BlankBeforeCount:
        sentence = "the first significant line is not a count line: a blank before ROWS";
        break;
    case Refusal::ByteOrderMarkBeforeCount:
        sentence = "the first significant line is not a count line: a byte-order mark before ROWS";
        break;
    case Refusal::NoNumberAfterRows:
        sentence = "the first significant line is not a count line: no number after ROWS";
        break;
    case Refusal::NegativeCount:
        std::snprintf(text, size, "the count %d is negative",
                      static_cast<int>(verdict.pairsCounted));
        return;
    case Refusal::CountAboveSlots:
        std::snprintf(text, size, "the count %d is above %d",
                      static_cast<int>(verdict.pairsCounted), static_cast<int>(kSlotCount));
        return;
    case Refusal::EndsBeforeAllPairs:
        std::snprintf(text, size, "the file ends%s after %d of %d pairs",
                      verdict.endedByCtrlZ ? " at a 0x1A byte" : "",
                      static_cast<int>(verdict.pairsRead), static_cast<int>(verdict.pairsCounted));
        return;
    case Refusal::NotAPair: sentence = "a counted line does not begin with two integers"; break;
    case Refusal::NumberPast32Bits:
        if (verdict.number[0] == '\0') break;
        std::snprintf(text, size, "the number %s does not fit 32 bits", verdict.number);
        return;
    case Refusal::ReadError:
        std::snprintf(text, size, "the file cannot be read: %s",
                      std::strerror(verdict.systemError));
        return;
    }
    std::snprintf(text, size, "%s", sentence);
}

Refusal scanCountLine(const char* line, int32_t& n) {
    if (std::strncmp(line, "ROWS", 4) != 0) return whyNotACountLine(line);
    const char* p = line + 4;
    return refusalOf(scanInt(p, n), Refusal::NoNumberAfterRows);
}

Refusal scanPairLine(const char* line, Cell& cell, const char** rest) {
    const char* p = line;
    Cell scanned{};
    Scanned s = scanInt(p, scanned.x);
    if (s == Scanned::Number) s = scanInt(p, scanned.y);
    if (s != Scanned::Number) return refusalOf(s, Refusal::NotAPair);
    cell = scanned;
    if (rest != nullptr) *rest = p;
    return Refusal::None;
}

namespace {

// How the walk takes its reads when nobody listens: the significant ones
// only, as the editor does.
class EditorReads {
public:
    static constexpr bool kListening = false;
    bool next(LineReader& reader, char (&line)[kLineSize]) {
        return reader.readSignificantLine(line);
    }
    void readPastPairs(LineReader&, char (&)[kLineSize]) {}
};

// How it takes them for a listener: every read, so that it knows each
// physical line's length and what its reads became, and on past the counted
// pairs to the end of the file; what it learns it tells the listener.
class ListenedReads {
public:
    static constexpr bool kListening = true;
    explicit ListenedReads(const Listener& listener) : listener_(listener) {}

    bool next(LineReader& reader, char (&line)[kLineSize]) {
        while (reader.readLine(line)) {
            began_ = reader.lastReadBeganLine();
            if (began_) {
                endLine();
                current_ = Event{EventKind::LongLine};
                current_.line = reader.lineOfLastRead();
            }
            current_.length += static_cast<int64_t>(reader.lastReadLength());
            if (isSignificant(line[0], reader.lastReadLength())) return true;
        }
        endLine();
        return false;
    }

    // The significant read just taken was `role`; `event`, if any, tells of
    // it. A long line is told once it has ended, after what its reads were.
    void readWas(Role role, const Event* event) {
        if (began_) {
            current_.first = role;
            current_.pair = role == Role::Pair ? event->pair : 0;
        } else if (role == Role::Pair) {
            if (current_.restFirstPair == 0) current_.restFirstPair = event->pair;
            current_.restLastPair = event->pair;
        } else if (role == Role::Count) {
            current_.restIsCount = true;
        }
        if (event != nullptr) tell(*event);
    }

    void tell(const Event& event) { listener_.hear(listener_.context, event); }

    void readPastPairs(LineReader& reader, char (&line)[kLineSize]) {
        while (next(reader, line)) {
            Event after{EventKind::LineAfterPairs};
            after.line = reader.lineOfLastRead();
            readWas(Role::Unread, began_ ? &after : nullptr);
        }
        if (reader.failed()) {
            Event error{EventKind::ReadErrorAfterPairs};
            error.line = reader.lineOfEnd();
            error.systemError = reader.systemError();
            tell(error);
        }
    }

private:
    // The physical line in hand has ended, or the file has.
    void endLine() {
        if (current_.length > kLongestRead) tell(current_);
        current_.length = 0;
    }

    const Listener& listener_;
    Event current_{EventKind::LongLine};
    bool began_ = false;
};

void tellTextAfter(const char* rest, Event& event) {
    const char* end = rest + std::strlen(rest);
    while (rest < end && isScanSpace(*rest)) ++rest;
    while (end > rest && isScanSpace(end[-1])) --end;
    event.text = rest;
    event.textLength = static_cast<size_t>(end - rest);
}

// The one walk over the grammar; Reads is EditorReads for the editor,
// ListenedReads for a listener.
template <class Reads>
bool walk(LineReader& reader, int32_t& n, Cell (&out)[kSlotCount], Verdict& verdict, Reads& reads) {
    verdict = Verdict{};
    char line[kLineSize];
    if (!reads.next(reader, line)) return refuseAtEnd(verdict, reader, Refusal::NoCountLine);
    int32_t declared = 0;
    const Refusal count = scanCountLine(line, declared);
    if (count != Refusal::None) {
        if (count == Refusal::NumberPast32Bits) keepWideNumber(line + 4, verdict);
        return refuseRead(verdict, count, reader);
    }
    verdict.pairsCounted = declared;
    if (declared < 0) return refuseRead(verdict, Refusal::NegativeCount, reader);
    if (declared > kSlotCount) return refuseRead(verdict, Refusal::CountAboveSlots, reader);
    if constexpr (Reads::kListening) {
        Event event{EventKind::CountLine};
        event.line = reader.lineOfLastRead();
        event.column = reader.columnOfLastRead();
        event.count = declared;
        reads.readWas(Role::Count, &event);
    }

    Cell read[kSlotCount];
    for (int32_t i = 0; i < declared; ++i) {
        if (!reads.next(reader, line)) {
            verdict.pairsRead = i;
            return refuseAtEnd(verdict, reader, Refusal::EndsBeforeAllPairs);
        }
        const char* rest = nullptr;
        const Refusal pair = scanPairLine(line, read[i], &rest);
        if (pair != Refusal::None) {
            if (pair == Refusal::NumberPast32Bits) keepWideNumber(line, verdict);
            return refuseRead(verdict, pair, reader);
        }
        if constexpr (Reads::kListening) {
            Event event{EventKind::Pair};
            event.line = reader.lineOfLastRead();
            event.column = reader.columnOfLastRead();
            event.pair = i + 1;
            event.cell = read[i];
            reads.readWas(Role::Pair, &event);
            event.kind = EventKind::TextAfterPair;
            tellTextAfter(rest, event);
            if (event.textLength != 0) reads.tell(event);
        }
    }
    std::memcpy(out, read, sizeof(Cell) * static_cast<size_t>(declared));
    n = declared;
    verdict.pairsRead = declared;
    reads.readPastPairs(reader, line);
    return true;
}

}  // namespace

bool parse(LineReader& reader, int32_t& n, Cell (&out)[kSlotCount], Verdict& verdict,
           const Listener* listener) {
    if (listener == nullptr) {
        EditorReads reads;
        return walk(reader, n, out, verdict, reads);
    }
    ListenedReads reads(*listener);
    return walk(reader, n, out, verdict, reads);
}

bool parse(std::FILE* stream, int32_t& n, Cell (&out)[kSlotCount], Verdict& verdict,
           const Listener* listener) {
    // The head beyond the block, so that every fread can ask for a whole
    // kBlockSize (see kReadGrain) to an aligned address (see refill).
    alignas(64) char block[kBlockSize + kHead];
    LineReader reader(stream, block, sizeof block);
    return parse(reader, n, out, verdict, listener);
}

size_t format(const Cell* source, int32_t n, char* out, size_t size) {
    // Written in binary with explicit CR LF, so the bytes are the same from
    // every build of the program.
    int used = std::snprintf(out, size, "ROWS %d\r\n\r\n", static_cast<int>(n));
    for (int32_t i = 0; i < n && used >= 0 && static_cast<size_t>(used) < size; ++i) {
        const int line =
            std::snprintf(out + used, size - static_cast<size_t>(used), "%d %d\r\n",
                          static_cast<int>(source[i].x), static_cast<int>(source[i].y));
        used = line < 0 ? line : used + line;
    }
    if (used < 0 || static_cast<size_t>(used) >= size) return 0;
    return static_cast<size_t>(used);
}

bool write(std::FILE* stream, const Cell* source, int32_t n) {
    if (n < 0 || n > kSlotCount) return false;
    char bytes[kLongestFile + 1];
    const size_t length = format(source, n, bytes, sizeof bytes);
    return length > 0 && std::fputs(bytes, stream) >= 0;
}

}  // namespace mapformat
