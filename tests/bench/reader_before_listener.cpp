// Frozen: see reader_before_listener.h.
#include "reader_before_listener.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace before_listener {

namespace {

// The old text-mode end-of-file mark; refill ends the input at the first one.
constexpr char kCtrlZ = 0x1A;

// The white space a formatted scan skips.
bool isScanSpace(char c) {
    // Spelled out so that neither the locale nor a negative char value matters, as they would with
    // isspace.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

enum class Scanned { Number, NoNumber, TooLarge };

// "%d" without its undefined behaviour: white space, an optional sign, at
// least one digit; a value outside 32 bits is refused instead of wrapping.
Scanned scanInt(const char*& p, int32_t& value) {
    while (isScanSpace(*p)) ++p;
    // A sign is consumed even when no digit follows, so after NoNumber p may stand past blanks and
    // a sign.
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    if (!isDigit(*p)) return Scanned::NoNumber;
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is TooLarge.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    while (isDigit(*p)) {
        magnitude = magnitude * 10 + (*p++ - '0');
        // Checking after each digit stops the loop long before 64 bits could overflow, however
        // many digits follow. It leaves p just past the digit that broke the limit, not at the
        // number's end.
        if (magnitude > limit) return Scanned::TooLarge;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return Scanned::Number;
}

// "ROWS" in any mix of cases.
bool startsWithRowsInAnyCase(const char* p) {
    const char upper[] = "ROWS";
    // A mismatch returns at once, so a shorter string stops at its terminator and nothing past it
    // is read.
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
    // Blanks are only blamed when there are some and ROWS follows them.
    if (p != line && startsWithRowsInAnyCase(p)) return Refusal::BlankBeforeCount;
    // The caller has already ruled out an exact "ROWS", so a match here means that some letter is
    // lower case.
    if (startsWithRowsInAnyCase(line)) return Refusal::CountNotInCapitals;
    return Refusal::NotACountLine;
}

// The same missing number is a different refusal on a count line and on a pair line, so the caller
// names it.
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
    // Steps over the numbers that fit until one does not: in "5 99999999999" the 5 is scanned and
    // dropped, and the second number is kept. If none is too wide, verdict.number stays as it was.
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
                // The four bytes copied last are the three dots and the terminator, so a cut
                // number fills the array exactly.
                std::memcpy(verdict.number, start, room - 3);
                std::memcpy(verdict.number + room - 3, "...", 4);
            }
            return;
        }
    }
}

// Returns false so that parse can record a refusal and leave in one statement.
bool refuse(Verdict& verdict, Refusal refusal, int64_t line) {
    verdict.refusal = refusal;
    verdict.line = line;
    return false;
}

// The end came before the line the file needed.
bool refuseAtEnd(Verdict& verdict, const LineReader& reader, Refusal refusal) {
    verdict.endedByCtrlZ = reader.endedByCtrlZ();
    // A read error replaces the caller's refusal, since the missing line may exist but could not
    // be read.
    if (reader.failed()) {
        verdict.systemError = reader.systemError();
        refusal = Refusal::ReadError;
    }
    return refuse(verdict, refusal, reader.lineOfEnd());
}

}  // namespace

// The block starts out empty, so the first nextRead fills it. The caller owns both stream and
// block, and the block needs at least kLineSize bytes for the look-ahead to fit.
LineReader::LineReader(std::FILE* stream, char* block, size_t blockSize)
    : stream_(stream), block_(block), blockSize_(blockSize), pos_(block), end_(block) {}

void LineReader::refill() {
    // The unread tail, shorter than one read, moves to the front, so that a
    // read and the LF after its CR always lie side by side in the block.
    const size_t kept = static_cast<size_t>(end_ - pos_);
    std::memmove(block_, pos_, kept);
    pos_ = block_;
    end_ = block_ + kept;
    if (noMoreBytes_) return;
    char* fresh = block_ + kept;
    const size_t room = blockSize_ - kept;
    size_t got = std::fread(fresh, 1, room, stream_);
    // The mark and everything after it are dropped, and no further read takes place.
    if (const void* ctrlZ = std::memchr(fresh, kCtrlZ, got)) {
        got = static_cast<size_t>(static_cast<const char*>(ctrlZ) - fresh);
        ctrlZ_ = true;
        noMoreBytes_ = true;
    } else if (got < room) {
        // fread comes up short only at the end or on an error; ferror tells which, and bytes that
        // did arrive are still used.
        noMoreBytes_ = true;
        if (std::ferror(stream_)) {
            failed_ = true;
            error_ = errno;
        }
    }
    end_ += got;
}

bool LineReader::nextRead(const char*& bytes, size_t& taken, bool& crlf) {
    constexpr size_t kLongest = kLineSize - 1;
    // One read looks at most 100 bytes ahead: 99 characters and, after a CR
    // in the 99th, the LF that would make it a line end.
    if (static_cast<size_t>(end_ - pos_) <= kLongest && !noMoreBytes_) refill();
    const size_t available = static_cast<size_t>(end_ - pos_);
    if (available == 0) return false;
    // With 99 characters to a read the window is 100 bytes, or whatever is left near the end.
    const size_t window = available < kLongest + 1 ? available : kLongest + 1;
    bytes = pos_;
    crlf = false;
    bool endsLine = false;
    const char* lf = static_cast<const char*>(std::memchr(pos_, '\n', window));
    if (lf != nullptr) {
        const size_t at = static_cast<size_t>(lf - pos_);
        if (at > 0 && pos_[at - 1] == '\r') {
            crlf = true;
            endsLine = true;
            taken = at + 1;
        } else if (at < kLongest) {
            endsLine = true;
            taken = at + 1;
        } else {
            taken = kLongest;  // the LF is the 100th character: the next read's
        }
    } else {
        taken = window < kLongest ? window : kLongest;
    }
    pos_ += taken;
    lastReadLine_ = line_;
    lastReadEndedLine_ = endsLine;
    lastReadBeganLine_ = atLineStart_;
    atLineStart_ = endsLine;
    // The length leaves out the line end: "ab\r\n" takes 4 bytes and has length 2. The line number
    // was saved above, before line_ moves on.
    lastReadLength_ = endsLine ? taken - (crlf ? 2 : 1) : taken;
    if (endsLine) ++line_;
    return true;
}

void LineReader::copyRead(const char* bytes, size_t taken, bool crlf, char (&buffer)[kLineSize]) {
    if (crlf) {
        // CR LF becomes a single LF, so even a read of 100 bytes fits: 98 characters, the LF and
        // the terminator.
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
        // When a line has exactly 99 characters, its LF arrives as a read of its own and is
        // skipped here as empty.
        const bool empty = bytes[0] == '\n' || (crlf && taken == 2);
        if (bytes[0] != '#' && !empty) {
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
    if (!ctrlZ_ && lastReadEndedLine_ && line_ > 1) return line_ - 1;
    return line_;
}

// n is written only on success. No blank is needed after ROWS, so "ROWS12" gives 12, and text
// after the number is ignored.
Refusal scanCountLine(const char* line, int32_t& n) {
    if (std::strncmp(line, "ROWS", 4) != 0) return whyNotACountLine(line);
    const char* p = line + 4;
    return refusalOf(scanInt(p, n), Refusal::NoNumberAfterRows);
}

// Both numbers are scanned before cell is touched, so a refused line leaves it unchanged. For "3 4
// x" the cell is {3, 4} and rest points at " x"; judging that tail, or the range of the numbers,
// is left to the caller.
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

// Reads the count line, then that many pairs, skipping comments and empty lines between them. n
// and out change only on success; on refusal the verdict says why and on which line.
bool parse(LineReader& reader, int32_t& n, Cell (&out)[kMaxCells], Verdict& verdict) {
    verdict = Verdict{};
    char line[kLineSize];
    if (!reader.readSignificantLine(line))
        return refuseAtEnd(verdict, reader, Refusal::NoCountLine);
    int32_t declared = 0;
    const Refusal count = scanCountLine(line, declared);
    if (count != Refusal::None) {
        if (count == Refusal::NumberPast32Bits) keepWideNumber(line + 4, verdict);
        return refuse(verdict, count, reader.lineOfLastRead());
    }
    // Stored before the range checks, so that a refused count is still reported.
    verdict.pairsCounted = declared;
    if (declared < 0) return refuse(verdict, Refusal::NegativeCount, reader.lineOfLastRead());
    // This bound keeps the loop below inside read.
    if (declared > kMaxCells)
        return refuse(verdict, Refusal::CountAbove400, reader.lineOfLastRead());

    Cell read[kMaxCells];
    for (int32_t i = 0; i < declared; ++i) {
        if (!reader.readSignificantLine(line)) {
            verdict.pairsRead = i;
            return refuseAtEnd(verdict, reader, Refusal::EndsBeforeAllPairs);
        }
        const Refusal pair = scanPairLine(line, read[i]);
        if (pair != Refusal::None) {
            if (pair == Refusal::NumberPast32Bits) keepWideNumber(line, verdict);
            return refuse(verdict, pair, reader.lineOfLastRead());
        }
    }
    // A count of 0 copies nothing and succeeds with n = 0. Lines after the last pair are never
    // examined.
    std::memcpy(out, read, sizeof(Cell) * static_cast<size_t>(declared));
    n = declared;
    verdict.pairsRead = declared;
    return true;
}

// The reader fetches whole blocks, so afterwards the stream may stand well past the last pair.
bool parse(std::FILE* stream, int32_t& n, Cell (&out)[kMaxCells], Verdict& verdict) {
    char block[kBlockSize];
    LineReader reader(stream, block, sizeof block);
    return parse(reader, n, out, verdict);
}

}  // namespace before_listener
