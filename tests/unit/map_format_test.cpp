// How the reader cuts a stream into reads, how the writer reports a failed
// write, why the reader refuses a file and on which line, what it tells a listener,
// and the block reader held to the plain per-byte reading of tests/support
// over the fuzz corpus and generated files, with blocks small enough that
// reads cross their edges.

#include "document/map_format.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/plain_map_reader.h"
#include "support/printable_bytes.h"
#include "support/temp_folder.h"

namespace {

using namespace std::string_literals;
using mapformat::Refusal;

const size_t kBlockSizes[] = {
    mapformat::kLineSize, mapformat::kLineSize + 1, 101 + 37, 199, 256, 4096,
    mapformat::kBlockSize};

struct Read {
    bool ok = false;
    int32_t n = -7;
    Cell cells[kSlotCount] = {};
    mapformat::Verdict verdict;
};

std::FILE* streamOf(const std::string& bytes) {
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

// What a listener heard, one line an event, as the tables below write it.
std::string told(const mapformat::Event& e) {
    using mapformat::EventKind;
    using mapformat::Role;
    const auto role = [](Role r, int32_t pair) {
        switch (r) {
        case Role::Skipped: return std::string("skipped");
        case Role::Count: return std::string("count");
        case Role::Pair: return "pair " + std::to_string(pair);
        case Role::Unread: return std::string("unread");
        }
        return std::string("?");
    };
    const std::string at = std::to_string(e.line) + ": ";
    switch (e.kind) {
    case EventKind::CountLine: return at + "count " + std::to_string(e.count);
    case EventKind::Pair:
        return at + "pair " + std::to_string(e.pair) + " (" + std::to_string(e.cell.x) + ", " +
               std::to_string(e.cell.y) + ")";
    case EventKind::TextAfterPair:
        return at + "text after pair " + std::to_string(e.pair) + ": \"" +
               printableBytes(std::string(e.text, e.textLength)) + "\"";
    case EventKind::LongLine: {
        std::string rest = e.restIsCount ? " count" : "";
        if (e.restFirstPair != 0) {
            rest +=
                " pairs " + std::to_string(e.restFirstPair) + "-" + std::to_string(e.restLastPair);
        }
        return at + "long " + std::to_string(e.length) + ", " + role(e.first, e.pair) + ", rest" +
               (rest.empty() ? " none" : rest);
    }
    case EventKind::LineAfterPairs: return at + "after";
    case EventKind::ReadErrorAfterPairs: return at + "read error " + std::to_string(e.systemError);
    }
    return "?";
}

void record(void* context, const mapformat::Event& event) {
    static_cast<std::vector<std::string>*>(context)->push_back(told(event));
}

// blockSize 0: parse(FILE*), the program's way. With `heard`, through a
// listener that writes each event there.
Read parseBytes(const std::string& bytes, size_t blockSize,
                std::vector<std::string>* heard = nullptr) {
    Read r;
    std::FILE* stream = streamOf(bytes);
    if (stream == nullptr) {
        ADD_FAILURE() << "no temp file";
        return r;
    }
    const mapformat::Listener listener{record, heard};
    const mapformat::Listener* listening = heard != nullptr ? &listener : nullptr;
    if (blockSize == 0) {
        r.ok = mapformat::parse(stream, r.n, r.cells, r.verdict, listening);
    } else {
        std::vector<char> block(blockSize);
        mapformat::LineReader reader(stream, block.data(), block.size());
        r.ok = mapformat::parse(reader, r.n, r.cells, r.verdict, listening);
    }
    std::fclose(stream);
    return r;
}

bool sameRead(const Read& a, const Read& b) {
    return a.ok == b.ok && a.n == b.n && std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 &&
           a.verdict.refusal == b.verdict.refusal && a.verdict.line == b.verdict.line &&
           a.verdict.column == b.verdict.column &&
           a.verdict.pairsCounted == b.verdict.pairsCounted &&
           a.verdict.pairsRead == b.verdict.pairsRead &&
           a.verdict.endedByCtrlZ == b.verdict.endedByCtrlZ &&
           std::strcmp(a.verdict.number, b.verdict.number) == 0;
}

const char* nameOf(Refusal r) {
    switch (r) {
    case Refusal::None: return "None";
    case Refusal::NoCountLine: return "NoCountLine";
    case Refusal::NotACountLine: return "NotACountLine";
    case Refusal::CountNotInCapitals: return "CountNotInCapitals";
    case Refusal::BlankBeforeCount: return "BlankBeforeCount";
    case Refusal::ByteOrderMarkBeforeCount: return "ByteOrderMarkBeforeCount";
    case Refusal::NoNumberAfterRows: return "NoNumberAfterRows";
    case Refusal::NegativeCount: return "NegativeCount";
    case Refusal::CountAboveSlots: return "CountAboveSlots";
    case Refusal::EndsBeforeAllPairs: return "EndsBeforeAllPairs";
    case Refusal::NotAPair: return "NotAPair";
    case Refusal::NumberPast32Bits: return "NumberPast32Bits";
    case Refusal::ReadError: return "ReadError";
    }
    return "?";
}

// Long files are cut short in messages.
std::string shown(const std::string& bytes) {
    return bytes.size() > 160 ? printableBytes(bytes.substr(0, 160)) + "... (" +
                                    std::to_string(bytes.size()) + " bytes)"
                              : printableBytes(bytes);
}

// The real reader, at one block size, against the plain reading.
::testing::AssertionResult agreesWithPlainReading(const std::string& bytes, size_t blockSize) {
    PlainOutcome plain;
    plainParse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), plain);
    const Read real = parseBytes(bytes, blockSize);
    std::vector<std::string> heard;
    std::ostringstream diff;
    if (!sameRead(parseBytes(bytes, blockSize, &heard), real)) diff << " the listener changed it;";
    if (real.ok != plain.ok) diff << " result " << real.ok << " / " << plain.ok << ";";
    if (real.verdict.refusal != plain.refusal) {
        diff << " reason " << nameOf(real.verdict.refusal) << " / " << nameOf(plain.refusal) << ";";
    }
    if (real.ok && plain.ok) {
        if (real.n != plain.n) diff << " count " << real.n << " / " << plain.n << ";";
        for (int32_t i = 0; i < real.n && i < plain.n; ++i) {
            if (real.cells[i] != plain.cells[i]) {
                diff << " cell " << i << " (" << real.cells[i].x << ", " << real.cells[i].y
                     << ") / (" << plain.cells[i].x << ", " << plain.cells[i].y << ");";
                break;
            }
        }
    }
    if (!real.ok && !plain.ok) {
        if (real.verdict.line != plain.line)
            diff << " line " << real.verdict.line << " / " << plain.line << ";";
        if (real.verdict.column != plain.column)
            diff << " column " << real.verdict.column << " / " << plain.column << ";";
        if (real.verdict.pairsRead != plain.pairsRead) {
            diff << " pairs read " << real.verdict.pairsRead << " / " << plain.pairsRead << ";";
        }
    }
    if (diff.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "block of " << blockSize << " bytes (real / plain):" << diff.str() << " in \""
           << shown(bytes) << "\"";
}

// ---------------------------------------------------------------------------
// Reading lines, at every block size.

std::vector<std::string> linesOf(const std::string& bytes, bool significantOnly, size_t blockSize) {
    std::vector<std::string> lines;
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) return {"<no temp file>"};
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    std::vector<char> block(blockSize);
    mapformat::LineReader reader(stream, block.data(), block.size());
    char buffer[mapformat::kLineSize];
    for (int guard = 0; guard < 100; ++guard) {
        const bool more =
            significantOnly ? reader.readSignificantLine(buffer) : reader.readLine(buffer);
        if (!more) {
            if (buffer[0] != '\0') lines.push_back("<not empty at the end>");
            // The end stays the end.
            const bool again =
                significantOnly ? reader.readSignificantLine(buffer) : reader.readLine(buffer);
            if (again) lines.push_back("<read past the end>");
            break;
        }
        lines.push_back(buffer);
    }
    std::fclose(stream);
    return lines;
}

std::vector<std::string> linesOf(const std::string& bytes, bool significantOnly) {
    const std::vector<std::string> lines = linesOf(bytes, significantOnly, kBlockSizes[0]);
    for (size_t blockSize : kBlockSizes) {
        if (linesOf(bytes, significantOnly, blockSize) != lines) {
            return {"<differs with a block of " + std::to_string(blockSize) + " bytes>"};
        }
    }
    return lines;
}

TEST(MapFormatLines, ReadLikeATextModeReadOf99Characters) {
    const std::string x98(98, 'x');
    const std::string x99(99, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"CR LF and LF", "a\r\nb\n", {"a\n", "b\n"}},
        {"no end at the end", "a\nb", {"a\n", "b"}},
        {"empty lines", "\n\r\n", {"\n", "\n"}},
        {"lone CR is kept", "a\rb\r\n", {"a\rb\n"}},
        {"CR at the end is kept", "a\r", {"a\r"}},
        {"CR before CR LF is kept", "\r\r\n", {"\r\n"}},
        {"98 and CR LF fit one read", x98 + "\r\n", {x98 + "\n"}},
        {"98 and lone CR fit one read", x98 + "\ry", {x98 + "\r", "y"}},
        {"99 leave the line end", x99 + "\r\n", {x99, "\n"}},
        // With the smallest block, the CR ends the first fill and its LF
        // starts the next.
        {"CR LF across a block edge", "\n" + x98 + "\r\n", {"\n", x98 + "\n"}},
        {"lone CR at a block edge", "\n" + x98 + "\ry", {"\n", x98 + "\r", "y"}},
        {"99 leave the LF", x99 + "\n", {x99, "\n"}},
        {"long line in pieces", std::string(250, 'x'), {x99, x99, std::string(52, 'x')}},
        {"Ctrl-Z ends the file",
         "ab\x1A"
         "cd\nef\n",
         {"ab"}},
        {"Ctrl-Z after a line end",
         "ab\n\x1A"
         "cd\n",
         {"ab\n"}},
        {"Ctrl-Z after CR", "ab\r\x1A\n", {"ab\r"}},
        {"Ctrl-Z first", "\x1A", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesOf(c.bytes, false), c.lines);
    }
}

TEST(MapFormatLines, SignificantLinesSkipCommentsAndEmptyLinesOnly) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"only skipped lines", "#a\n\n\r\n#\n", {}},
        {"blanks are significant", "#a\n\n  \n", {"  \n"}},
        {"a tab is significant", "\t\n", {"\t\n"}},
        {"blank then hash is significant", " #a\n", {" #a\n"}},
        {"lone CR is significant", "\r\r\n", {"\r\n"}},
        {"comments between", "ROWS 1\n#c\n\n5 6\n#e\n", {"ROWS 1\n", "5 6\n"}},
        {"tail of a long comment", "#" + std::string(98, 'c') + "5 6\n", {"5 6\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linesOf(c.bytes, true), c.lines);
    }
}

// ---------------------------------------------------------------------------
// Writing.

// An unbuffered stream whose writes fail from the n-th on, as on a disk that
// fills up, to show that the writer reports a failure at whichever line it
// comes.
struct FailingSink {
    std::string written;
    int writes = 0;
    int failFrom = 0;  // 0: never
};

ssize_t sinkWrite(void* cookie, const char* data, size_t size) {
    FailingSink& sink = *static_cast<FailingSink*>(cookie);
    ++sink.writes;
    if (sink.failFrom != 0 && sink.writes >= sink.failFrom) return -1;
    sink.written.append(data, size);
    return static_cast<ssize_t>(size);
}

bool writeThrough(FailingSink& sink, const std::vector<Cell>& cells) {
    cookie_io_functions_t io{};
    io.write = sinkWrite;
    std::FILE* stream = fopencookie(&sink, "w", io);
    if (stream == nullptr) return false;
    std::setvbuf(stream, nullptr, _IONBF, 0);
    const bool ok = mapformat::write(stream, cells.data(), static_cast<int32_t>(cells.size()));
    std::fclose(stream);
    return ok;
}

TEST(MapFormatWriter, FormatGivesTheBytesWriteWritesAndTheWidestFileFits) {
    const std::vector<Cell> widest(kSlotCount, Cell{INT32_MIN, INT32_MIN});
    const std::vector<Cell> small = {{3, 4}, {-1, -1}};
    for (const std::vector<Cell>* cells : {&small, &widest}) {
        FailingSink sink;
        ASSERT_TRUE(writeThrough(sink, *cells));
        static char bytes[mapformat::kLongestFile + 1];
        const size_t length = mapformat::format(cells->data(), static_cast<int32_t>(cells->size()),
                                                bytes, sizeof bytes);
        EXPECT_EQ(std::string(bytes, length), sink.written);
    }
    // The widest file is exactly the room kLongestFile promises.
    static char exact[mapformat::kLongestFile + 1];
    EXPECT_EQ(mapformat::format(widest.data(), kSlotCount, exact, sizeof exact),
              mapformat::kLongestFile);
    EXPECT_EQ(mapformat::format(widest.data(), kSlotCount, exact, sizeof exact - 1), 0u);
    EXPECT_EQ(mapformat::format(small.data(), 2, exact, 10), 0u);
}

TEST(MapFormatWriter, EveryFailedWriteIsReported) {
    const std::vector<Cell> cells = {{3, 4}, {-1, -1}, {INT32_MIN, 7}};
    FailingSink clean;
    ASSERT_TRUE(writeThrough(clean, cells));
    EXPECT_EQ(clean.written, "ROWS 3\r\n\r\n3 4\r\n-1 -1\r\n-2147483648 7\r\n");
    ASSERT_GT(clean.writes, 0);
    for (int k = 1; k <= clean.writes; ++k) {
        SCOPED_TRACE(::testing::Message() << "writes fail from " << k << " of " << clean.writes);
        FailingSink sink;
        sink.failFrom = k;
        EXPECT_FALSE(writeThrough(sink, cells));
    }
}

// ---------------------------------------------------------------------------
// Why and where.

std::string withCrLf(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct RefusedFile {
    const char* name;
    std::string bytes;
    Refusal refusal;
    int64_t line;
    int32_t pairsRead;  // checked for EndsBeforeAllPairs
    int64_t column = 1;
};

std::vector<RefusedFile> refusedFiles() {
    const std::string head = "# made by hand\n\n# second note\n";  // three lines before the fault
    const std::string longComment = "# " + std::string(250, '#') + "\n";  // three reads, one line
    return {
        {"Empty", "", Refusal::NoCountLine, 1, 0},
        {"OnlyComments", head, Refusal::NoCountLine, 3, 0},
        {"OnlyCommentsNoLastLineEnd", head + "# end", Refusal::NoCountLine, 4, 0},
        {"SomethingElse", head + "hello\n", Refusal::NotACountLine, 4, 0},
        {"LowerCase", head + "rows 2\n5 6\n7 8\n", Refusal::CountNotInCapitals, 4, 0},
        {"MixedCase", head + "Rows 1\n5 6\n", Refusal::CountNotInCapitals, 4, 0},
        {"BlankBefore", head + " ROWS 1\n5 6\n", Refusal::BlankBeforeCount, 4, 0},
        {"TabBeforeLowerCase", "\trows 1\n5 6\n", Refusal::BlankBeforeCount, 1, 0},
        {"ByteOrderMark", "\xEF\xBB\xBFROWS 1\n5 6\n", Refusal::ByteOrderMarkBeforeCount, 1, 0},
        {"NoNumber", head + "ROWS\n1\n", Refusal::NoNumberAfterRows, 4, 0},
        {"CountPast99Characters", "ROWS" + std::string(95, ' ') + "1\n", Refusal::NoNumberAfterRows,
         1, 0},
        {"Negative", head + "ROWS -3\n5 6\n", Refusal::NegativeCount, 4, 0},
        {"Above400", head + "ROWS 401\n5 6\n", Refusal::CountAboveSlots, 4, 0},
        {"CountPast32Bits", head + "ROWS 2147483648\n", Refusal::NumberPast32Bits, 4, 0},
        {"EndsEarly", "ROWS 3\n\n5 6\n# 7 8\n", Refusal::EndsBeforeAllPairs, 4, 1},
        {"EndsEarlyNoLastLineEnd", "ROWS 3\n\n5 6\n7 8", Refusal::EndsBeforeAllPairs, 4, 2},
        {"EndsAtCtrlZ",
         "ROWS 2\n5 6\n\x1A"
         "7 8\n",
         Refusal::EndsBeforeAllPairs, 3, 1},
        {"EndsAtCtrlZInsideALine", "ROWS 2\n5 6\n# note\x1A\n7 8\n", Refusal::EndsBeforeAllPairs, 3,
         1},
        {"NoPairsAtAll", "ROWS 1\n\n", Refusal::EndsBeforeAllPairs, 2, 0},
        {"NotAPair", "ROWS 2\n\n# c\n5 6\n\nx y\n", Refusal::NotAPair, 6, 0},
        {"BlanksAsAPair", "ROWS 1\n   \n", Refusal::NotAPair, 2, 0},
        {"PairPast32Bits", "ROWS 2\n\n5 6\n5 2147483648\n", Refusal::NumberPast32Bits, 4, 0},
        {"PairBelow32Bits", "ROWS 1\n-2147483649 0\n", Refusal::NumberPast32Bits, 2, 0},
        // A long line is several reads but one line.
        // A later read of a long line begins past the characters of the
        // reads before it.
        {"TailOfALongPairLine", "ROWS 2\n#c\n5 6" + std::string(96, ' ') + "x y\n",
         Refusal::NotAPair, 3, 0, 100},
        {"TailOfALongComment", "ROWS 1\n#" + std::string(98, 'c') + "oops\n", Refusal::NotAPair, 2,
         0, 100},
        {"ThirdReadOfALongComment",
         "ROWS 1\n#" + std::string(98, 'c') + "#" + std::string(98, 'c') + "oops\n",
         Refusal::NotAPair, 2, 0, 199},
        {"CountInTheTailOfALongComment", "#" + std::string(98, 'c') + "rows 1\n5 6\n",
         Refusal::CountNotInCapitals, 1, 0, 100},
        {"NegativeCountInTheTailOfALongComment", "#" + std::string(98, 'c') + "ROWS -1\n",
         Refusal::NegativeCount, 1, 0, 100},
        {"LoneCarriageReturnsAreCharacters", "ROWS 1\n#\r" + std::string(97, 'c') + "oops\n",
         Refusal::NotAPair, 2, 0, 100},
        {"AfterALongComment", "ROWS 2\n" + longComment + "5 6\nbad\n", Refusal::NotAPair, 4, 0},
        {"AfterALongCommentAtTheEnd", "ROWS 2\n" + longComment + "5 6\n",
         Refusal::EndsBeforeAllPairs, 3, 1},
    };
}

void PrintTo(const RefusedFile& c, std::ostream* os) { *os << shown(c.bytes); }

class RefusedFileTest : public ::testing::TestWithParam<RefusedFile> {};

TEST_P(RefusedFileTest, NamesTheReasonAndTheLineWithEitherLineEnd) {
    const RefusedFile& c = GetParam();
    for (const std::string& bytes : {c.bytes, withCrLf(c.bytes)}) {
        for (size_t blockSize : kBlockSizes) {
            SCOPED_TRACE(::testing::Message() << shown(bytes) << ", block of " << blockSize);
            const Read r = parseBytes(bytes, blockSize);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.n, -7);
            EXPECT_STREQ(nameOf(r.verdict.refusal), nameOf(c.refusal));
            EXPECT_EQ(r.verdict.line, c.line);
            EXPECT_EQ(r.verdict.column, c.column);
            if (c.refusal == Refusal::EndsBeforeAllPairs) {
                EXPECT_EQ(r.verdict.pairsRead, c.pairsRead);
            }
            EXPECT_TRUE(agreesWithPlainReading(bytes, blockSize));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MapFormat, RefusedFileTest, ::testing::ValuesIn(refusedFiles()),
                         [](const ::testing::TestParamInfo<RefusedFile>& info) {
                             return std::string(info.param.name);
                         });

TEST(MapFormat, LoneCarriageReturnsEndNoLine) {
    const Read r = parseBytes("ROWS 1\r#\rnot a comment\r\n\x35\r\x36\rbad\r\r\n", 0);
    // "ROWS 1\r#\r..." is the count line; "5\r6\rbad\r" a good pair.
    EXPECT_TRUE(r.ok);
    const Read bad = parseBytes("ROWS 2\r\n5\r6\r\nx\ry\r\n", 0);
    EXPECT_EQ(bad.verdict.refusal, Refusal::NotAPair);
    EXPECT_EQ(bad.verdict.line, 3);
}

TEST(MapFormat, DescribesEachRefusalInOneSentence) {
    struct Case {
        mapformat::Verdict verdict;
        const char* text;
    };
    mapformat::Verdict early;
    early.refusal = Refusal::EndsBeforeAllPairs;
    early.pairsRead = 2;
    early.pairsCounted = 5;
    mapformat::Verdict earlyCtrlZ = early;
    earlyCtrlZ.endedByCtrlZ = true;
    mapformat::Verdict lower;
    lower.refusal = Refusal::CountNotInCapitals;
    const Case cases[] = {
        {early, "the file ends after 2 of 5 pairs"},
        {earlyCtrlZ, "the file ends at a 0x1A byte after 2 of 5 pairs"},
        {lower, "the first significant line is not a count line: ROWS must be in capitals"},
    };
    for (const Case& c : cases) {
        char text[128];
        mapformat::describe(c.verdict, text, sizeof text);
        EXPECT_STREQ(text, c.text);
    }
    // A buffer too small is cut, never overrun.
    char tiny[8];
    mapformat::describe(early, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "the fil");
}

TEST(MapFormat, AFolderIsAReadErrorNotAnEmptyFile) {
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    std::FILE* stream = std::fopen(folder.dir().c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    Read r;
    EXPECT_FALSE(mapformat::parse(stream, r.n, r.cells, r.verdict));
    std::fclose(stream);
    EXPECT_EQ(r.verdict.refusal, Refusal::ReadError);
    EXPECT_NE(r.verdict.systemError, 0);
}

// ---------------------------------------------------------------------------
// What a listener hears.

struct HeardFile {
    const char* name;
    std::string bytes;
    std::vector<std::string> heard;  // as told() writes them
};

void PrintTo(const HeardFile& c, std::ostream* os) { *os << shown(c.bytes); }

std::vector<HeardFile> heardFiles() {
    const std::string pad96(96, ' ');
    return {
        {"AsTheEditorWritesIt",
         "ROWS 2\n\n3 4\n-1 -1\n",
         {"1: count 2", "3: pair 1 (3, 4)", "4: pair 2 (-1, -1)"}},
        {"CommentsAnywhereAreNotTold",
         "# made by hand\nROWS 1\n# a note\n\n5 6\n# end\n\n",
         {"2: count 1", "5: pair 1 (5, 6)"}},
        {"TextAfterThePairCutOfTheBlanksAroundIt",
         "ROWS 2\n5 6 tiles\t\n+7 -8\t \n",
         {"1: count 2", "2: pair 1 (5, 6)", "2: text after pair 1: \"tiles\"",
          "3: pair 2 (7, -8)"}},
        {"LinesAfterThePairsEachOnce",
         "ROWS 1\n5 6\n7 8\n# c\n\n 9 9\n\x1A"
         "10 10\n",
         {"1: count 1", "2: pair 1 (5, 6)", "3: after", "6: after"}},
        {"NoCountedPairsLinesAfter", "ROWS 0\n\n5 6\n", {"1: count 0", "3: after"}},
        {"ALongPairLineWhoseRestIsTheNextPair",
         "ROWS 2\n5 6" + pad96 + "7 8\n",
         {"1: count 2", "2: pair 1 (5, 6)", "2: pair 2 (7, 8)",
          "2: long 102, pair 1, rest pairs 2-2"}},
        {"ALongLastPairLineWithoutALineEnd",
         "ROWS 1\n5 6" + pad96 + "7 8",
         {"1: count 1", "2: pair 1 (5, 6)", "2: long 102, pair 1, rest none"}},
        {"ALongCommentWhoseRestIsThePairs",
         "ROWS 2\n#" + std::string(98, 'c') + "5 6" + pad96 + "7 8\n",
         {"1: count 2", "2: pair 1 (5, 6)", "2: pair 2 (7, 8)",
          "2: long 201, skipped, rest pairs 1-2"}},
        {"ALongCommentWhoseRestIsTheCountLine",
         "#" + std::string(98, 'c') + "ROWS 1\n5 6\n",
         {"1: count 1", "1: long 105, skipped, rest count", "2: pair 1 (5, 6)"}},
        {"ALongCommentBeforeTheCountIsToldToo",
         std::string(121, '#') + "\nROWS 0\n",
         {"1: long 121, skipped, rest none", "2: count 0"}},
        {"ALongLineAfterThePairs",
         "ROWS 0\n" + std::string(150, 'x') + "\n",
         {"1: count 0", "2: after", "2: long 150, unread, rest none"}},
        {"NinetyNineCharactersAreOneRead",
         "ROWS 1\n5 6" + std::string(96, ' ') + "\n",
         {"1: count 1", "2: pair 1 (5, 6)"}},
        {"ARefusedFileIsToldUpToItsFault",
         "ROWS 3\n5 6\nx y\n7 8\n",
         {"1: count 3", "2: pair 1 (5, 6)"}},
        {"ARefusedCountIsNotTold", "ROWS -1\n5 6\n", {}},
    };
}

class HeardFileTest : public ::testing::TestWithParam<HeardFile> {};

TEST_P(HeardFileTest, TellsWhatEachReadWasInFileOrder) {
    const HeardFile& c = GetParam();
    // CR LF is one line end, so it changes nothing a listener hears.
    for (const std::string& bytes : {c.bytes, withCrLf(c.bytes)}) {
        for (size_t blockSize : kBlockSizes) {
            SCOPED_TRACE(::testing::Message() << shown(bytes) << ", block of " << blockSize);
            std::vector<std::string> heard;
            const Read r = parseBytes(bytes, blockSize, &heard);
            EXPECT_EQ(heard, c.heard);
            EXPECT_TRUE(sameRead(r, parseBytes(bytes, blockSize)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MapFormatListener, HeardFileTest, ::testing::ValuesIn(heardFiles()),
                         [](const ::testing::TestParamInfo<HeardFile>& info) {
                             return std::string(info.param.name);
                         });

// Where each event's read begins, as "LINE:COLUMN KIND".
void recordColumn(void* context, const mapformat::Event& e) {
    using mapformat::EventKind;
    const char* kind = "?";
    switch (e.kind) {
    case EventKind::CountLine: kind = "count"; break;
    case EventKind::Pair: kind = "pair"; break;
    case EventKind::TextAfterPair: kind = "text"; break;
    case EventKind::LongLine: kind = "long"; break;
    case EventKind::LineAfterPairs: kind = "after"; break;
    case EventKind::ReadErrorAfterPairs: kind = "error"; break;
    }
    static_cast<std::vector<std::string>*>(context)->push_back(
        std::to_string(e.line) + ":" + std::to_string(e.column) + " " + kind);
}

TEST(MapFormatListener, EachReadIsToldAtTheColumnItBeginsAtAndEachWholeLineAt1) {
    const std::string pad96(96, ' ');
    const std::string comment99 = "#" + std::string(98, 'c');
    const struct {
        std::string bytes;
        std::vector<std::string> heard;
    } kCases[] = {
        {"ROWS 2\n5 6" + pad96 + "7 8 x\n",
         {"1:1 count", "2:1 pair", "2:100 pair", "2:100 text", "2:1 long"}},
        {"ROWS 2\n" + comment99 + "5 6" + pad96 + "7 8\n",
         {"1:1 count", "2:100 pair", "2:199 pair", "2:1 long"}},
        {comment99 + "ROWS 1\n5 6\n" + std::string(120, 'x') + "\n",
         {"1:100 count", "1:1 long", "2:1 pair", "3:1 after", "3:1 long"}},
    };
    for (const auto& c : kCases) {
        for (const std::string& bytes : {c.bytes, withCrLf(c.bytes)}) {
            for (size_t blockSize : kBlockSizes) {
                SCOPED_TRACE(::testing::Message() << shown(bytes) << ", block of " << blockSize);
                std::vector<char> block(blockSize);
                std::FILE* stream = streamOf(bytes);
                ASSERT_NE(stream, nullptr);
                mapformat::LineReader reader(stream, block.data(), block.size());
                std::vector<std::string> heard;
                const mapformat::Listener listener{recordColumn, &heard};
                int32_t n = 0;
                Cell cells[kSlotCount];
                mapformat::Verdict verdict;
                EXPECT_TRUE(mapformat::parse(reader, n, cells, verdict, &listener));
                std::fclose(stream);
                EXPECT_EQ(heard, c.heard);
            }
        }
    }
}

// A stream that gives `bytes` and then fails with EIO.
struct FailingStream {
    std::string bytes;
    size_t at = 0;
};

ssize_t readThenFail(void* cookie, char* buffer, size_t size) {
    FailingStream& s = *static_cast<FailingStream*>(cookie);
    if (s.at == s.bytes.size()) {
        errno = EIO;
        return -1;
    }
    const size_t n = std::min(size, s.bytes.size() - s.at);
    std::memcpy(buffer, s.bytes.data() + s.at, n);
    s.at += n;
    return static_cast<ssize_t>(n);
}

TEST(MapFormatListener, AReadErrorAfterTheCountedPairsIsToldAndTheFileStillLoads) {
    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"after the pairs",
         "ROWS 1\n5 6\n# more",
         true,
         {"1: count 1", "2: pair 1 (5, 6)", "3: read error " + std::to_string(EIO)}},
        {"before the last pair", "ROWS 2\n5 6\n", false, {"1: count 2", "2: pair 1 (5, 6)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool listening : {false, true}) {
            FailingStream source{c.bytes};
            std::FILE* stream =
                fopencookie(&source, "rb", {readThenFail, nullptr, nullptr, nullptr});
            ASSERT_NE(stream, nullptr);
            std::vector<std::string> heard;
            const mapformat::Listener listener{record, &heard};
            Read r;
            r.ok =
                mapformat::parse(stream, r.n, r.cells, r.verdict, listening ? &listener : nullptr);
            std::fclose(stream);
            EXPECT_EQ(r.ok, c.loads);
            EXPECT_EQ(r.verdict.refusal, c.loads ? Refusal::None : Refusal::ReadError);
            if (listening) {
                EXPECT_EQ(heard, c.heard);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The block reader against the plain reading.

TEST(MapFormatOracle, AgreesOnEveryFileOfTheFuzzCorpus) {
    DIR* dir = opendir(TILVANE_FUZZ_CORPUS);
    ASSERT_NE(dir, nullptr) << TILVANE_FUZZ_CORPUS;
    int files = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string bytes = readBytes(std::string(TILVANE_FUZZ_CORPUS) + "/" + entry->d_name);
        ++files;
        for (size_t blockSize : kBlockSizes) {
            EXPECT_TRUE(agreesWithPlainReading(bytes, blockSize)) << entry->d_name;
        }
        EXPECT_TRUE(agreesWithPlainReading(bytes, 0)) << entry->d_name;
    }
    closedir(dir);
    EXPECT_GT(files, 0);
}

// Files made of the pieces the rules care about, with lines of every length
// around 99 characters and CR LF pairs that fall on every byte of a block.
class Generator {
public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    std::string file() {
        std::string out;
        if (pick(10) < 8) out += "ROWS " + std::to_string(static_cast<int>(pick(8))) + end();
        const int lines = static_cast<int>(pick(40));
        for (int i = 0; i < lines; ++i) out += line() + end();
        return out;
    }

private:
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

    std::string end() {
        switch (pick(20)) {
        case 0: return "\r";
        case 1: return "\r\r\n";
        case 2: return "";
        case 3: return "\x1A";
        default: return pick(2) ? "\n" : "\r\n";
        }
    }

    std::string number() {
        switch (pick(8)) {
        case 0: return "2147483648";
        case 1: return "-2147483648";
        case 2: return "-" + std::to_string(pick(30));
        default: return std::to_string(pick(25));
        }
    }

    std::string line() {
        switch (pick(24)) {
        case 0: return "";
        case 1: return "#" + std::string(pick(130), 'c');
        case 2: return std::string(pick(110), ' ') + number() + " " + number();
        case 3: return "ROWS " + number();
        case 4: return "rows 1";
        case 5: return " #";
        case 6: return number() + std::string(1, "\0\r\t#x"[pick(5)]) + number();
        case 7: return std::string(95 + pick(10), pick(2) ? '#' : ' ') + number() + " " + number();
        case 8: return "#" + std::string(97 + pick(4), 'c') + "#" + std::string(pick(100), 'c');
        default: return number() + " " + number();
        }
    }

    std::mt19937 rng_;
};

TEST(MapFormatOracle, AgreesOnGeneratedFilesAtEveryBlockSize) {
    Generator generate(20261218);
    int loadedWithPairs = 0;
    int refusedAfterPairs = 0;
    constexpr int kFiles = 4000;
    for (int i = 0; i < kFiles; ++i) {
        const std::string bytes = generate.file();
        for (size_t blockSize : kBlockSizes) {
            ASSERT_TRUE(agreesWithPlainReading(bytes, blockSize)) << "file " << i;
        }
        PlainOutcome plain;
        plainParse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), plain);
        loadedWithPairs += plain.ok && plain.n > 0;
        refusedAfterPairs += !plain.ok && plain.line > 2;
    }
    // The files reach past the count line, both ways.
    EXPECT_GT(loadedWithPairs, kFiles / 10);
    EXPECT_GT(refusedAfterPairs, kFiles / 10);
}

TEST(MapFormatOracle, AgreesWhereALineEndFallsOnEachByteAroundABlockEdge) {
    // A comment that puts the CR LF of the next lines on each byte around the
    // edges of a 128-byte block and of the program's own block.
    for (size_t edge : {size_t{128}, mapformat::kBlockSize}) {
        for (size_t shift = 0; shift < 2 * mapformat::kLineSize; ++shift) {
            std::string bytes = "ROWS 2\r\n";
            while (bytes.size() + 100 < edge - mapformat::kLineSize + shift)
                bytes += "#" + std::string(96, 'p') + "\r\n";
            bytes +=
                "#" + std::string(edge - mapformat::kLineSize + shift - bytes.size(), 'q') + "\r\n";
            bytes += std::string(97, ' ') + "5\r\n" + "6 7" + std::string(96, ' ') + "\r\n8 9\r\n";
            for (size_t blockSize : {size_t{128}, mapformat::kBlockSize}) {
                ASSERT_TRUE(agreesWithPlainReading(bytes, blockSize)) << "shift " << shift;
            }
        }
    }
}

}  // namespace
