#pragma once

// The bytes of a map file: how they are read into lines, how the count and
// pair lines are scanned, why a file is refused and on which line, and how a
// map is written. parse() is the one reading of the grammar: MapFile::load,
// tilvane-check and the fuzzer all read through it, so they cannot disagree
// about a file, and what the checker says beyond the verdict it hears from
// the same pass (Listener, below).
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

// The line buffer of one read: kLongestRead characters and the terminating
// NUL. A longer line is taken as two reads or more.
constexpr int kLineSize = 100;
constexpr int kLongestRead = kLineSize - 1;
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
    CountAboveSlots,  // a file counts at most one pair per slot (kSlotCount)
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
    // The column, from 1, where the refused read begins on that line: past 1
    // only for a later read of a line longer than kLongestRead. 1 for the
    // refusals about the file's end.
    int64_t column = 1;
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
    int64_t lineOfLastRead() const { return at_.line - at_.lastEnded; }
    // The column, from 1, at which the last read began on its line: 1, or
    // past the characters of the line's earlier reads.
    int64_t columnOfLastRead() const { return at_.column; }
    // Whether the last read began its physical line, and reached its line
    // end: a line longer than 99 characters is two reads or more.
    bool lastReadBeganLine() const { return at_.lastBegan; }
    bool lastReadEndedLine() const { return at_.lastEnded; }
    // The characters of the last read, its line end not counted.
    size_t lastReadLength() const { return at_.lastLength; }
    // Physical line on which the file ended, once a read found the end: the
    // line of the 0x1A, or the last line of the file.
    int64_t lineOfEnd() const;
    bool endedByCtrlZ() const { return ctrlZ_; }
    // The end came from a failed read rather than the end of the file.
    bool failed() const { return failed_; }
    int systemError() const { return error_; }

private:
    // Where the reader stands in the block, and what its last read was: the
    // few fields a read changes, so that a loop of reads keeps them in
    // registers (readSignificantLine runs once a line).
    struct Place {
        const char* pos;
        int64_t line = 1;  // the line on which the next read begins
        // Before the first read, as if a line had just ended.
        bool lastEnded = true;
        bool lastBegan = false;
        size_t lastLength = 0;
        int64_t column = 1;  // of the last read
    };

    // The raw bytes of the next read, `taken` long from `bytes`; they end in
    // CR LF, given as one LF, when `crlf`.
    bool nextRead(const char*& bytes, size_t& taken, bool& crlf);
    // The same from `at` in the block as it is, up to `end`, which holds a
    // whole read or the last bytes of the file.
    static bool cut(Place& at, const char* end, const char*& bytes, size_t& taken, bool& crlf);
    // The place from which the block must be refilled before the next read.
    const char* refillFrom() const;
    void refill();
    static void copyRead(const char* bytes, size_t taken, bool crlf, char (&buffer)[kLineSize]);

    std::FILE* stream_;
    char* block_;
    size_t blockSize_;
    const char* end_;
    Place at_;
    bool noMoreBytes_ = false;  // the stream is done: its end, 0x1A or an error
    bool ctrlZ_ = false;
    bool failed_ = false;
    int error_ = 0;
};

// "ROWS" at the very start, optional white space, a signed decimal that fits
// 32 bits; the rest of the line is ignored. Refusal::None on a match, else
// which kind of non-count line it is.
Refusal scanCountLine(const char* line, int32_t& n);
// Two signed decimals, each after optional white space; the rest is ignored.
// None, NotAPair or NumberPast32Bits. On a match `rest`, if given, points
// just past the second number.
Refusal scanPairLine(const char* line, Cell& cell, const char** rest = nullptr);

// ---- What parse() read, for those who want more than the verdict ----
//
// A Listener hears, in the order of the file, what parse() made of it: the
// count line, each pair with its line, text after a pair's two numbers, each
// line longer than kLongestRead characters and what its reads became, and
// the lines after the counted pairs, which the editor never reads. With a
// listener parse() reads on to the end of the file for those; without one it
// stops after the last counted pair, as the editor does, and pays nothing.
//
// The verdict, `n` and `out` are the same with a listener or without. A
// refused file's events stop where it was refused; a listener that prints
// should wait for the verdict (tools/check/map_warnings.h keeps them in a record).

// What one read of the file was to the editor.
enum class Role : uint8_t {
    Skipped,  // empty (only its line end) or beginning with '#'
    Count,    // the count line
    Pair,     // one of the counted pairs
    Unread,   // any other read after the counted pairs: the editor never takes it
};

// What an Event tells of.
enum class EventKind : uint8_t {
    CountLine,            // line, count
    Pair,                 // line, pair, cell
    TextAfterPair,        // line, pair, text: what follows the two numbers in the read
    LongLine,             // line, length, first, pair, restFirstPair, restLastPair, restIsCount
    LineAfterPairs,       // line: a physical line after the counted pairs that begins
                          // with a significant read
    ReadErrorAfterPairs,  // systemError: the bytes after the counted pairs could
                          // not all be read; the file still loads
};

struct Event {
    EventKind kind;
    // The physical line (numbered as in Verdict::line) the thing begins on,
    // and the column its read begins at (1 for a whole line).
    int64_t line = 0;
    int64_t column = 1;
    int32_t count = 0;  // CountLine: the count
    // Pair, TextAfterPair: the pair's number, from 1. LongLine: the pair its
    // first read was, 0 if that read was no pair.
    int32_t pair = 0;
    Cell cell{};  // Pair: its two numbers
    // TextAfterPair: the text, with the white space the scan skips cut from
    // both ends; never empty. Valid only during the call; not NUL-terminated.
    const char* text = nullptr;
    size_t textLength = 0;
    // LongLine: its characters, its line end not counted; what its first read
    // was; the pairs its later reads were (0 and 0 if none); whether one of
    // them was the count line.
    int64_t length = 0;
    Role first = Role::Skipped;
    int32_t restFirstPair = 0;
    int32_t restLastPair = 0;
    bool restIsCount = false;
    int systemError = 0;  // ReadErrorAfterPairs: errno
};

// A plain function and its context: parse() calls hear(context, event) for
// each event, in file order.
struct Listener {
    void (*hear)(void* context, const Event& event);
    void* context;
};

// Reads a whole map. `n` and `out` change only on success; `verdict` says
// why not, and where. `listener`, if given, hears what was read (above).
bool parse(LineReader& reader, int32_t& n, Cell (&out)[kSlotCount], Verdict& verdict,
           const Listener* listener = nullptr);
// The same through a block of kBlockSize on the stack: what the program uses.
bool parse(std::FILE* stream, int32_t& n, Cell (&out)[kSlotCount], Verdict& verdict,
           const Listener* listener = nullptr);

// The longest file write() makes: the count line of kSlotCount, its empty
// line and kSlotCount pairs of the widest numbers, each line ended by CR LF.
static_assert(kSlotCount >= 100 && kSlotCount < 1000, "the count has three digits");
constexpr size_t kLongestFile =
    sizeof "ROWS \r\n\r\n" - 1 + 3 + kSlotCount * (sizeof "-2147483648 -2147483648\r\n" - 1);

// The file's bytes for n slots (0 to kSlotCount) into `out`: their length,
// or 0 if they do not fit in `size`.
size_t format(const Cell* source, int32_t n, char* out, size_t size);

// Formats the file's bytes into `stream`; false if any write fails.
bool write(std::FILE* stream, const Cell* source, int32_t n);

}  // namespace mapformat
