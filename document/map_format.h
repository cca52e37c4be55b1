#pragma once

// The bytes of a map file: how they are read into lines, how the count and
// pair lines are scanned, why a file is refused and on which line, and how a
// map is written. MapFile::load, tilvane-check and the fuzzer all read
// through parse(), so they cannot disagree about a file.
//
// Read: a 0x1A byte ends the file for good. A read takes at most 99
// characters, up to and including the line end, the way a text-mode fgets
// into a 100-byte buffer does: CR LF is given as LF, any other CR is a
// character, and the rest of a longer line is taken by the next read as a
// line of its own. Reads that are empty (only the line end) or begin with '#'
// are skipped anywhere. The first other read must be the count line, and each
// of the next n must begin with two integers; nothing after them is read.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "document/board.h"
#include "document/cell.h"

namespace mapformat {

// A file counts at most one pair per slot of the map.
constexpr int32_t kMaxCells = kSlotCount;
// The line buffer of one read: 99 characters and the terminating NUL.
constexpr int kLineSize = 100;
// One fread's worth. A map as the editor writes it (at most about 10 KB) is
// taken in one piece.
constexpr size_t kBlockSize = 64 * 1024;

// Why a file was refused.
enum class Refusal : uint8_t {
    None,
    NoCountLine,               // only comments and empty lines before the end
    NotACountLine,             // the first significant line is something else
    CountNotInCapitals,        //   ... "rows", "Rows"
    BlankBeforeCount,          //   ... " ROWS"
    ByteOrderMarkBeforeCount,  //   ... EF BB BF "ROWS"
    NoNumberAfterRows,         //   ... "ROWS" and then no integer
    NegativeCount,
    CountAbove400,
    EndsBeforeAllPairs,
    NotAPair,
    NumberPast32Bits,
    ReadError,  // the system failed to give the file's bytes
};

struct Verdict {
    Refusal refusal = Refusal::None;
    // The file's physical line, counted from 1 at each LF as a text editor
    // numbers lines (a lone CR ends no line, nor does the 99-character rule),
    // where the refused read begins, or where the file ends for the
    // refusals about its end.
    int64_t line = 0;
    int32_t pairsCounted = 0;  // the count, once a count line was read
    int32_t pairsRead = 0;     // pairs read before the end (EndsBeforeAllPairs)
    bool endedByCtrlZ = false;
    int systemError = 0;  // errno of a ReadError
    // The digits of a NumberPast32Bits, as written (cut with "..." if long).
    char number[24] = {};
};

// The fixed sentence of a refusal, with the pair numbers where it has them.
// Always NUL-terminates `text` (size > 0).
void describe(const Verdict& verdict, char* text, size_t size);

// Cuts a stream into reads, through a block buffer the caller owns (at least
// kLineSize bytes), so no byte is fetched alone.
class LineReader {
public:
    LineReader(std::FILE* stream, char* block, size_t blockSize);

    // The next read, NUL-terminated; false, with `buffer` empty, at the end.
    bool readLine(char (&buffer)[kLineSize]);
    // The next read that is neither empty nor a comment.
    bool readSignificantLine(char (&buffer)[kLineSize]);

    // Physical line on which the last read began.
    int64_t lineOfLastRead() const { return lastReadLine_; }
    // Whether the last read began its physical line, and reached its line
    // end: a line longer than 99 characters is two reads or more.
    bool lastReadBeganLine() const { return lastReadBeganLine_; }
    bool lastReadEndedLine() const { return lastReadEndedLine_; }
    // The characters of the last read, its line end not counted.
    size_t lastReadLength() const { return lastReadLength_; }
    // Physical line on which the file ended, once a read found the end: the
    // line of the 0x1A, or the last line of the file.
    int64_t lineOfEnd() const;
    bool endedByCtrlZ() const { return ctrlZ_; }
    // The end came from a failed read rather than the end of the file.
    bool failed() const { return failed_; }
    int systemError() const { return error_; }

private:
    // The raw bytes of the next read, `taken` long from `bytes`; they end in
    // CR LF, given as one LF, when `crlf`.
    bool nextRead(const char*& bytes, size_t& taken, bool& crlf);
    void refill();
    static void copyRead(const char* bytes, size_t taken, bool crlf, char (&buffer)[kLineSize]);

    std::FILE* stream_;
    char* block_;
    size_t blockSize_;
    const char* pos_;
    const char* end_;
    bool noMoreBytes_ = false;  // the stream is done: its end, 0x1A or an error
    bool ctrlZ_ = false;
    bool failed_ = false;
    int error_ = 0;
    bool lastReadEndedLine_ = false;
    bool lastReadBeganLine_ = false;
    bool atLineStart_ = true;
    size_t lastReadLength_ = 0;
    int64_t line_ = 1;  // line on which the next read begins
    int64_t lastReadLine_ = 0;
};

// "ROWS" at the very start, optional white space, a signed decimal that fits
// 32 bits; the rest of the line is ignored. Refusal::None on a match, else
// which kind of non-count line it is.
Refusal scanCountLine(const char* line, int32_t& n);
// Two signed decimals, each after optional white space; the rest is ignored.
// None, NotAPair or NumberPast32Bits. On a match `rest`, if given, points
// just past the second number.
Refusal scanPairLine(const char* line, Cell& cell, const char** rest = nullptr);

// Reads a whole map. `n` and `out` change only on success; `verdict` says
// why not, and where.
bool parse(LineReader& reader, int32_t& n, Cell (&out)[kMaxCells], Verdict& verdict);
// The same through a block of kBlockSize on the stack: what the program uses.
bool parse(std::FILE* stream, int32_t& n, Cell (&out)[kMaxCells], Verdict& verdict);

// Formats the file's bytes into `stream`; false if any write fails.
bool write(std::FILE* stream, const Cell* source, int32_t n);

}  // namespace mapformat
