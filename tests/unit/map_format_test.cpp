// Why the reader refuses a file and on which line, and the block reader held
// to the plain per-byte reading of tests/support over the fuzz corpus and
// generated files, with blocks small enough that reads cross their edges.

#include "document/map_format.h"

#include <dirent.h>

#include <cstdint>
#include <cstdio>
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
    Cell cells[mapformat::kMaxCells] = {};
    mapformat::Verdict verdict;
};

std::FILE* streamOf(const std::string& bytes) {
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) return nullptr;
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

// blockSize 0: parse(FILE*), the program's way.
Read parseBytes(const std::string& bytes, size_t blockSize) {
    Read r;
    std::FILE* stream = streamOf(bytes);
    if (stream == nullptr) {
        ADD_FAILURE() << "no temp file";
        return r;
    }
    if (blockSize == 0) {
        r.ok = mapformat::parse(stream, r.n, r.cells, r.verdict);
    } else {
        std::vector<char> block(blockSize);
        mapformat::LineReader reader(stream, block.data(), block.size());
        r.ok = mapformat::parse(reader, r.n, r.cells, r.verdict);
    }
    std::fclose(stream);
    return r;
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
    std::ostringstream diff;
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
        {"TailOfALongPairLine", "ROWS 2\n#c\n5 6" + std::string(96, ' ') + "x y\n",
         Refusal::NotAPair, 3, 0},
        {"TailOfALongComment", "ROWS 1\n#" + std::string(98, 'c') + "oops\n", Refusal::NotAPair, 2,
         0},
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
