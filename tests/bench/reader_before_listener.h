#pragma once

// The map reader as it was before the checker's warnings came from its own
// pass (document/map_format.* at c5f9af7), frozen here so that the benchmark
// measures the reader of now beside it in the same run. Only the names of
// its file and namespace changed; it is never to be edited.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "document/cell.h"

namespace before_listener {

constexpr int32_t kMaxCells = 400;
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

}  // namespace before_listener
