#include "document/map_file.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_recorder.h"
#include "support/printable_bytes.h"
#include "support/temp_folder.h"

namespace {

using namespace std::string_literals;

// Both messages are compared character for character with what was shown, so a change of the
// wording in the program needs the same change here.
const char kLoadMessage[] = "Could`t load file.";
const char kSaveMessage[] = "Could`t save file.";

std::string pairLines(int32_t n, const char* lineEnd = "\r\n") {
    std::string lines;
    for (int32_t i = 0; i < n; ++i) {
        lines += std::to_string(i % 21 + 1) + " " + std::to_string(i / 21 + 2) + lineEnd;
    }
    return lines;
}

// The cells that pairLines(n) spells out. The two formulas have to stay the same, or the full-map
// case fails for no fault of the reader.
std::vector<Cell> pairCells(int32_t n) {
    std::vector<Cell> cells;
    for (int32_t i = 0; i < n; ++i) cells.push_back({i % 21 + 1, i / 21 + 2});
    return cells;
}

// A record whose every field differs from what any test file holds, so a
// failed load that writes anything shows.
void fillWithSentinel(MapFile& file) {
    file.rowCount = 3;
    // Slot 0 holds (1, -2) and slot 399 holds (2794, -401). Slots past rowCount are filled too, so
    // a stray write beyond the three counted cells is also seen.
    for (int32_t i = 0; i < kSlotCount; ++i) file.cells[i] = Cell{i * 7 + 1, -i - 2};
}

::testing::AssertionResult holdsSentinel(const MapFile& file) {
    // Repeats the numbers of fillWithSentinel and stops at the first difference. The path is left
    // out, so a test may point the record elsewhere and still use this check.
    if (file.rowCount != 3) {
        return ::testing::AssertionFailure() << "rowCount changed to " << file.rowCount;
    }
    for (int32_t i = 0; i < kSlotCount; ++i) {
        if (file.cells[i] != Cell{i * 7 + 1, -i - 2}) {
            return ::testing::AssertionFailure()
                   << "cells[" << i << "] changed to (" << file.cells[i].x << ", "
                   << file.cells[i].y << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

class MapFileTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test goes on without its folder
    // or with a path that did not fit.
    void SetUp() override {
        ASSERT_TRUE(folder.ok());
        shownWarnings().clear();
        hostFaults() = HostFaults{};
        fillWithSentinel(file);
        mapPath = folder.file("map.smp");
        ASSERT_TRUE(setPath(file.path, mapPath));
    }

    // Runs even when an ASSERT ended the test early, so a switch left on cannot reach tests of
    // other fixtures in the same program.
    void TearDown() override { hostFaults() = HostFaults{}; }

    bool loadBytes(const std::string& bytes) {
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
        // function that returns bool.
        EXPECT_TRUE(writeBytes(mapPath, bytes));
        return file.load();
    }

    // Passes the vector's own size as the count, so a vector of 401 cells asks for one more than a
    // map holds.
    bool save(const std::vector<Cell>& cells) {
        return file.save(cells.data(), static_cast<int32_t>(cells.size()));
    }

    TempFolder folder;
    MapFile file;
    std::string mapPath;
};

// ---------------------------------------------------------------------------
// Reading files that hold a map.

struct GoodFile {
    // Becomes the end of the test's name, so it must be unique in its table and made of letters,
    // digits or underscores.
    const char* name;
    std::string bytes;
    // The cells expected after the load; their number is also the expected rowCount.
    std::vector<Cell> cells;
};

// Long files are cut short in test names and messages.
std::string preview(const std::string& bytes) {
    // Counts bytes of the file and not characters shown. A byte such as CR takes four characters
    // as \x0D, so a preview can reach 192 characters and the dots.
    constexpr size_t kShown = 48;
    return bytes.size() <= kShown ? printableBytes(bytes)
                                  : printableBytes(bytes.substr(0, kShown)) + "...";
}

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of
// GoodFile. Without it a failure would show the object's raw bytes.
void PrintTo(const GoodFile& c, std::ostream* os) { *os << preview(c.bytes); }

std::vector<GoodFile> goodFiles() {
    // "5 6" and 96 blanks make exactly the 99 characters of one read, so whatever follows starts
    // the next one: "7 8" becomes a pair of its own, and a lone line end becomes an empty line
    // that is skipped. The rows with 93 blanks after "ROWS 1" and with 98 letters after "#" reach
    // 99 in the same way.
    const std::string pad96(96, ' ');
    // Several rows pin down what is let through: text after the number or the pair is ignored,
    // numbers are decimal even with a leading zero ("010" is 10), a sign may touch the digits, and
    // nothing after the last counted pair is read.
    return {
        {"AsWritten", "ROWS 2\r\n\r\n3 4\r\n-1 -1\r\n", {{3, 4}, {-1, -1}}},
        {"LfLineEnds", "ROWS 2\n\n3 4\n-1 -1\n", {{3, 4}, {-1, -1}}},
        {"MixedLineEnds", "ROWS 2\r\n5 6\n7 8\r\n", {{5, 6}, {7, 8}}},
        {"NoLineEndAtTheEnd", "ROWS 1\r\n\r\n5 6", {{5, 6}}},
        {"CountZero", "ROWS 0\r\n\r\n", {}},
        {"CountZeroAlone", "ROWS 0", {}},
        {"CommentsAndEmptyLinesAround",
         "#made by hand\nROWS 2\n\n# another\n5 6\n7 8\n",
         {{5, 6}, {7, 8}}},
        {"CommentsAndEmptyLinesEverywhere",
         "\r\n# head\r\n\r\nROWS 2\r\n\r\n# first\r\n5 6\r\n\r\n#\r\n\r\n7 8\r\n# end\r\n\r\n",
         {{5, 6}, {7, 8}}},
        // The count line.
        {"CountWithoutBlank", "ROWS2\n5 6\n7 8\n", {{5, 6}, {7, 8}}},
        {"CountAfterTab", "ROWS\t2\n5 6\n7 8\n", {{5, 6}, {7, 8}}},
        {"CountAfterManyBlanks", "ROWS     1\n5 6\n", {{5, 6}}},
        {"CountWithPlus", "ROWS +1\n5 6\n", {{5, 6}}},
        {"CountMinusZero", "ROWS -0\n5 6\n", {}},
        {"CountWithTextAfter", "ROWS 1 tiles\n5 6\n", {{5, 6}}},
        {"CountWithLettersAfter", "ROWS 1x\n5 6\n", {{5, 6}}},
        {"CountIsDecimalDespiteLeadingZero", "ROWS 010\n" + pairLines(10), pairCells(10)},
        {"CountOfAFullMap", "ROWS 400\r\n\r\n" + pairLines(400), pairCells(400)},
        {"CountLineEndingInTwoCarriageReturns", "ROWS 1\r\r\n5 6\r\n", {{5, 6}}},
        {"OnlyCountedPairsAreRead", "ROWS 1\n5 6\n7 8\n", {{5, 6}}},
        {"TextAfterCountedPairsIsNotRead", "ROWS 1\n5 6\nnot a pair\n", {{5, 6}}},
        // Pair lines.
        {"PairWithoutBlankBeforeMinus", "ROWS 1\n5-6\n", {{5, -6}}},
        {"PairAfterBlanks", "ROWS 2\n   5 6\n\t7\t8\n", {{5, 6}, {7, 8}}},
        {"PairWithManyBlanks", "ROWS 1\n5      6\n", {{5, 6}}},
        {"PairWithSigns", "ROWS 2\n+5 -6\n-7 +8\n", {{5, -6}, {-7, 8}}},
        {"PairWithTextAfter", "ROWS 3\n5 6 a tile\n7 8 9\n9 10abc\n", {{5, 6}, {7, 8}, {9, 10}}},
        {"PairWithLoneCarriageReturnBetween", "ROWS 1\n5\r6\r\n", {{5, 6}}},
        {"PairEndingInCarriageReturnAtTheEnd", "ROWS 1\n5 6\r", {{5, 6}}},
        {"PairWithLeadingZeros", "ROWS 1\n010 -08\n", {{10, -8}}},
        // Values are not checked against the board.
        {"PairsOffTheBoard", "ROWS 3\n30 2\n-5 0\n0 22\n", {{30, 2}, {-5, 0}, {0, 22}}},
        {"PairsAtTheLimitsOf32Bits",
         "ROWS 2\n-2147483648 2147483647\n2147483647 -2147483648\n",
         {{INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MIN}}},
        {"FreedAndZeroAndBottomLeft", "ROWS 3\n-1 -1\n0 0\n1 1\n", {{-1, -1}, {0, 0}, {1, 1}}},
        // 0x1A ends the file.
        {"CtrlZAfterTheLastPair",
         "ROWS 1\r\n5 6\r\n\x1A"
         "garbage\r\n",
         {{5, 6}}},
        // A read takes at most 99 characters; the rest is a line of its own.
        {"PairLineTailIsTheNextPair", "ROWS 2\n5 6" + pad96 + "7 8\n", {{5, 6}, {7, 8}}},
        {"PairLineOf99LeavesAnEmptyLine", "ROWS 2\n5 6" + pad96 + "\n7 8\n", {{5, 6}, {7, 8}}},
        {"PairLineOf99LeavesAnEmptyCrLfLine",
         "ROWS 2\r\n5 6" + pad96 + "\r\n7 8\r\n",
         {{5, 6}, {7, 8}}},
        {"CountLineTailIsTheFirstPair", "ROWS 1" + std::string(93, ' ') + "5 6\n", {{5, 6}}},
        {"CommentTailIsTheCountLine", "#" + std::string(98, 'x') + "ROWS 1\n5 6\n", {{5, 6}}},
        {"CommentTailStartingWithHashIsAComment",
         "#" + std::string(98, 'x') + "#ROWS 7\nROWS 1\n5 6\n",
         {{5, 6}}},
    };
}

// The parameter comes from WithParamInterface and not from TestWithParam, which would bring in a
// second Test base beside the fixture's.
class GoodFileTest : public MapFileTest, public ::testing::WithParamInterface<GoodFile> {};

TEST_P(GoodFileTest, LoadsTheCountedPairs) {
    const GoodFile& c = GetParam();
    ASSERT_TRUE(loadBytes(c.bytes));
    EXPECT_TRUE(shownWarnings().empty());
    // An ASSERT, since comparing cells means little once the count is wrong. For "ROWS 0" the
    // count is all there is to check, as the loop has no turns.
    ASSERT_EQ(file.rowCount, static_cast<int32_t>(c.cells.size()));
    for (size_t i = 0; i < c.cells.size(); ++i) {
        EXPECT_EQ(file.cells[i].x, c.cells[i].x) << "cell " << i;
        EXPECT_EQ(file.cells[i].y, c.cells[i].y) << "cell " << i;
    }
}

// The table is built before a fixture exists, so a case that needs the path of the temporary
// folder cannot be a row in it.
INSTANTIATE_TEST_SUITE_P(MapFile, GoodFileTest, ::testing::ValuesIn(goodFiles()),
                         [](const ::testing::TestParamInfo<GoodFile>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Files that must not load: one load message, and the record as it was.

struct BadFile {
    const char* name;
    // A std::string, so it can hold a NUL. The row with a NUL inside needs its s suffix for this:
    // built from a plain literal, the string would end at "5".
    std::string bytes;
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << preview(c.bytes); }

std::vector<BadFile> badFiles() {
    // Some rows turn on where a read ends. "ROWS" and 95 blanks fill 99 characters, so the 1 falls
    // into the next read and the count is missing; "5" and 98 blanks part a pair likewise. A lone
    // CR ends no line, so "ROWS 1\r5 6\r" is one count line with no pair after it. The \x1A stays
    // in a literal of its own because a hex escape takes in all hex digits behind it: joined to "7
    // 8" it would read as \x1A7.
    return {
        // No count line.
        {"EmptyFile", ""},
        {"OnlyCommentsAndEmptyLines", "# a\r\n\r\n#ROWS 1\r\n\r\n"},
        {"CtrlZFirst",
         "\x1A"
         "ROWS 0\r\n"},
        {"CountInLowerCase", "rows 2\n5 6\n7 8\n"},
        {"CountInMixedCase", "Rows 1\n5 6\n"},
        {"CountAfterABlank", " ROWS 1\n5 6\n"},
        {"BlankThenHashIsNoComment", " #note\nROWS 1\n5 6\n"},
        {"LineOfBlanksBeforeCount", "   \nROWS 1\n5 6\n"},
        {"LineOfATabBeforeCount", "\t\r\nROWS 0\r\n"},
        {"LoneCarriageReturnLineBeforeCount", "\r\r\nROWS 0\r\n"},
        {"CarriageReturnBeforeCount", "\rROWS 0\n"},
        {"ByteOrderMark",
         "\xEF\xBB\xBF"
         "ROWS 1\r\n5 6\r\n"},
        {"KeywordMisspelt", "ROW 1\n5 6\n"},
        {"KeywordRunsOn", "ROWSS 1\n5 6\n"},
        {"CountMissing", "ROWS\n5 6\n"},
        {"CountMissingAtTheEnd", "ROWS"},
        {"CountNotANumber", "ROWS x\n"},
        {"CountSignAlone", "ROWS -\n"},
        {"CountSignApart", "ROWS - 1\n5 6\n"},
        {"CountOnTheNextLine", "ROWS\n1\n5 6\n"},
        {"CountPastTheFirst99Characters", "ROWS" + std::string(95, ' ') + "1\n5 6\n"},
        {"CountAfterCarriageReturnOnlyLineEnds", "ROWS 1\r5 6\r"},
        // Counts out of range.
        {"CountNegative", "ROWS -3\n5 6\n7 8\n9 10\n"},
        {"CountMinusOne", "ROWS -1\n"},
        {"CountAboveAFullMap", "ROWS 401\r\n\r\n" + pairLines(401)},
        {"CountFarAboveAFullMap", "ROWS 100000\n5 6\n"},
        {"CountPast32Bits", "ROWS 2147483648\n5 6\n"},
        {"CountFarPast32Bits", "ROWS 99999999999999999999\n"},
        {"CountBelow32Bits", "ROWS -2147483649\n"},
        // The file ends too early.
        {"NoPairs", "ROWS 1\r\n\r\n"},
        {"FewerPairsThanCounted", "ROWS 3\n5 6\n7 8\n"},
        {"OnlyCommentsAfterSomePairs", "ROWS 2\n5 6\n# 7 8\n\n"},
        {"CtrlZBeforeTheLastPair",
         "ROWS 2\r\n5 6\r\n\x1A"
         "7 8\r\n"},
        {"CtrlZInsideAPair", "ROWS 1\n5\x1A 6\n"},
        {"CtrlZAtTheEndOfAPair", "ROWS 2\r\n5 6\x1A\r\n7 8\r\n"},
        {"CtrlZAtTheEndOfTheCount", "ROWS 2\x1A\r\n5 6\r\n7 8\r\n"},
        {"CtrlZInAComment", "ROWS 1\r\n# note\x1A\r\n5 6\r\n"},
        {"CtrlZBeforeTheLastOf400", "ROWS 400\n" + pairLines(399) + "\x1A" + "9 9\n"},
        // Pair lines that do not begin with two integers.
        {"LineOfBlanksAsAPair", "ROWS 1\n   \n5 6\n"},
        {"LoneCarriageReturnAsAPair", "ROWS 1\n\r\r\n5 6\n"},
        {"PairWithOneNumber", "ROWS 1\n5\n6\n"},
        {"PairOfWords", "ROWS 1\nx y\n"},
        {"PairWithAWordSecond", "ROWS 1\n5 y\n"},
        {"PairWithComma", "ROWS 1\n5,6\n"},
        {"PairWithSignApart", "ROWS 1\n- 5 6\n"},
        {"PairWithSecondSignApart", "ROWS 1\n5 - 6\n"},
        {"PairInHex", "ROWS 1\n0x5 6\n"},
        {"PairWithNulInside", "ROWS 1\n5\0 6\n"s},
        {"PairPast32Bits", "ROWS 1\n2147483648 0\n"},
        {"PairSecondBelow32Bits", "ROWS 1\n0 -2147483649\n"},
        {"PairFarPast32Bits", "ROWS 1\n5 99999999999999999999\n"},
        {"PairSplitBy99Characters", "ROWS 1\n5" + std::string(98, ' ') + "6\n"},
        {"BadPairAfterGoodOnes", "ROWS 3\n5 6\n7 8\nnine ten\n"},
    };
}

class BadFileTest : public MapFileTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, FailsWithTheLoadMessageAndKeepsTheRecord) {
    EXPECT_FALSE(loadBytes(GetParam().bytes));
    // The whole list is compared, so a second message fails the test just as a missing one does.
    EXPECT_EQ(shownWarnings(), std::vector<std::string>{kLoadMessage});
    // Also holds for files that go wrong late, such as the one with two good pairs before "nine
    // ten": neither pair may have reached the record.
    EXPECT_TRUE(holdsSentinel(file));
}

INSTANTIATE_TEST_SUITE_P(MapFile, BadFileTest, ::testing::ValuesIn(badFiles()),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(MapFileTest, LoadFailsForPathsThatAreNoMapFile) {
    // A good file by the name used in the missing-folder case, so that case can fail only because
    // of its folder.
    ASSERT_TRUE(writeBytes(folder.file("real.smp"), "ROWS 1\n5 6\n"));
    struct Case {
        const char* name;
        std::string path;
    };
    // On Linux a folder can be opened for reading and the error comes with the first read, so the
    // last case is not the same as a file that cannot be opened.
    const Case cases[] = {
        {"empty path", ""},
        {"missing file", folder.file("absent.smp")},
        {"missing folder", folder.file("absent/real.smp")},
        // What a multiple selection in the Open dialog leaves in the path.
        {"folder", folder.dir()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed on each turn, as the check below expects a list of exactly one message.
        shownWarnings().clear();
        ASSERT_TRUE(setPath(file.path, c.path));
        EXPECT_FALSE(file.load());
        EXPECT_EQ(shownWarnings(), std::vector<std::string>{kLoadMessage});
        EXPECT_TRUE(holdsSentinel(file));
    }
}

TEST_F(MapFileTest, AFailedLoadDoesNotSpoilTheNextOne) {
    // Two refusals in a row on one record: each must show its own message, and the second must not
    // be affected by the first.
    EXPECT_FALSE(loadBytes("rows 1\n5 6\n"));
    EXPECT_FALSE(loadBytes("rows 1\n5 6\n"));
    EXPECT_EQ(shownWarnings(), (std::vector<std::string>{kLoadMessage, kLoadMessage}));
    EXPECT_TRUE(holdsSentinel(file));

    shownWarnings().clear();
    EXPECT_TRUE(loadBytes("ROWS 1\n5 6\n"));
    EXPECT_TRUE(shownWarnings().empty());
    // The sentinel had a count of 3 and (1, -2) in slot 0, so both values here can only come from
    // this load.
    EXPECT_EQ(file.rowCount, 1);
    EXPECT_EQ(file.cells[0], (Cell{5, 6}));
}

// ---------------------------------------------------------------------------
// Writing.

TEST_F(MapFileTest, SaveWritesTheExactBytes) {
    struct Case {
        const char* name;
        std::vector<Cell> cells;
        // Kept apart from the number of cells because the last case hands over three and asks for
        // one. For the same reason the loop calls file.save and not the fixture's save, which
        // would pass 3.
        int32_t n;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty map", {}, 0, "ROWS 0\r\n\r\n"},
        {"freed slots in their place",
         {{-1, -1}, {3, 4}, {-1, -1}},
         3,
         "ROWS 3\r\n\r\n-1 -1\r\n3 4\r\n-1 -1\r\n"},
        {"zero tile and bottom-left tile", {{0, 0}, {1, 1}}, 2, "ROWS 2\r\n\r\n0 0\r\n1 1\r\n"},
        {"limits of 32 bits",
         {{INT32_MIN, INT32_MAX}, {30, -7}},
         2,
         "ROWS 2\r\n\r\n-2147483648 2147483647\r\n30 -7\r\n"},
        {"only the first n records", {{5, 6}, {7, 8}, {9, 10}}, 1, "ROWS 1\r\n\r\n5 6\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shownWarnings().clear();
        // The old content is longer than each expected result, so bytes of it left behind the new
        // ones would show in the comparison.
        ASSERT_TRUE(writeBytes(mapPath, "an older and longer file\r\n" + pairLines(30)));
        EXPECT_TRUE(file.save(c.cells.data(), c.n));
        EXPECT_TRUE(shownWarnings().empty());
        // Both sides are made printable first, so a failure shows a wrong CR or LF as \x0D or
        // \x0A.
        EXPECT_EQ(printableBytes(readBytes(mapPath)), printableBytes(c.bytes));
        // The map must be alone in the folder: a temporary file still there would be a second
        // name.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"map.smp"});
    }
}

TEST_F(MapFileTest, SaveOfTheExampleMapIs22Bytes) {
    const std::vector<Cell> cells = {{3, 4}, {-1, -1}};
    ASSERT_TRUE(save(cells));
    // The bytes add up as 8 for "ROWS 2" and its line end, 2 for the empty line, 5 for "3 4" and 7
    // for "-1 -1", each with its CR LF: 22.
    const unsigned char expected[] = {0x52, 0x4F, 0x57, 0x53, 0x20, 0x32, 0x0D, 0x0A,
                                      0x0D, 0x0A, 0x33, 0x20, 0x34, 0x0D, 0x0A, 0x2D,
                                      0x31, 0x20, 0x2D, 0x31, 0x0D, 0x0A};
    EXPECT_EQ(readBytes(mapPath), std::string(expected, expected + sizeof expected));
}

TEST_F(MapFileTest, SaveCreatesAFileThatDidNotExist) {
    // The fixture only names the file and does not make it, so this save starts from an empty
    // folder.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{});
    const std::vector<Cell> cells = {{5, 6}};
    EXPECT_TRUE(save(cells));
    EXPECT_TRUE(shownWarnings().empty());
    EXPECT_EQ(readBytes(mapPath), "ROWS 1\r\n\r\n5 6\r\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"map.smp"});
}

// Makes files of this process stop growing past `bytes`; writes beyond fail
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // The limit holds for the whole process and not just for the map, so an object of this kind
    // should live only as long as the save it is meant to disturb.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // Comes before the limit is set, since the default action of SIGXFSZ would end the test
        // program at the first write that is too long.
        oldHandler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old_;
        // Only the soft limit is lowered. The hard one stays as it was, so the destructor can
        // raise the soft limit again without special rights.
        limited.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        // Undone in reverse: the limit goes first, so the signal is still ignored for as long as
        // the limit is in force.
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
    bool ok_ = false;
};

// 400 lines of 25 bytes after a 12-byte head come to 10,012 bytes.
std::vector<Cell> widestMap() { return std::vector<Cell>(kSlotCount, Cell{INT32_MIN, INT32_MIN}); }

TEST_F(MapFileTest, AFailedSaveKeepsTheOldFileAndLeavesNoTempFile) {
    const std::string old = "ROWS 1\r\n\r\n9 9\r\n";
    enum class Fault {
        TempFile,
        Commit,
        Replace,
        DiskFullAtFlush,
        DiskFullWhileWriting,
        TooManyCells
    };
    struct Case {
        const char* name;
        Fault fault;
    };
    const Case cases[] = {
        {"temp file cannot be made", Fault::TempFile},
        // Every byte written and flushed, but the disk does not confirm it.
        {"commit to disk fails", Fault::Commit},
        {"replace fails", Fault::Replace},
        {"disk full when flushed", Fault::DiskFullAtFlush},
        {"disk full while writing", Fault::DiskFullWhileWriting},
        {"more cells than a map holds", Fault::TooManyCells},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew on each turn, so one case that damaged the file does not make the next ones
        // fail as well.
        ASSERT_TRUE(writeBytes(mapPath, old));
        shownWarnings().clear();
        hostFaults() = HostFaults{};
        // Starts as true, so a case that never got to its save would fail the check below.
        bool saved = true;
        switch (c.fault) {
        case Fault::TempFile:
            hostFaults().failTempFile = true;
            saved = save({{5, 6}});
            break;
        case Fault::Commit:
            hostFaults().failCommit = true;
            saved = save({{5, 6}});
            break;
        case Fault::Replace:
            hostFaults().failReplace = true;
            saved = save({{5, 6}});
            break;
        // The braces end the limit's life at the break, before the file is read back and the next
        // turn writes the old content again. A failed ASSERT leaves through the destructor too.
        // This map is 15 bytes long, so a limit of 4 cuts it short.
        case Fault::DiskFullAtFlush: {
            FileSizeLimit limit(4);
            ASSERT_TRUE(limit.ok());
            saved = save({{5, 6}});
            break;
        }
        case Fault::DiskFullWhileWriting: {
            // Far more than one stream buffer, so writes fail before the flush.
            FileSizeLimit limit(4);
            ASSERT_TRUE(limit.ok());
            saved = save(widestMap());
            break;
        }
        case Fault::TooManyCells: {
            // 401 cells, one past the limit. No switch is set here, so the refusal has to come
            // from save itself.
            const std::vector<Cell> cells(kSlotCount + 1, Cell{5, 6});
            saved = save(cells);
            break;
        }
        }
        hostFaults() = HostFaults{};
        EXPECT_FALSE(saved);
        EXPECT_EQ(shownWarnings(), std::vector<std::string>{kSaveMessage});
        // Together with the next check this is the point of the test: the old bytes are whole and
        // nothing else is left in the folder, whichever stage failed.
        EXPECT_EQ(readBytes(mapPath), old);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"map.smp"});
    }
}

TEST_F(MapFileTest, SaveFailsWithoutAPlaceToWrite) {
    struct Case {
        const char* name;
        std::string path;
    };
    const Case cases[] = {
        {"empty path", ""},
        {"folder that does not exist", folder.file("gone/map.smp")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shownWarnings().clear();
        ASSERT_TRUE(setPath(file.path, c.path));
        EXPECT_FALSE(save({{5, 6}}));
        EXPECT_EQ(shownWarnings(), std::vector<std::string>{kSaveMessage});
        // Still empty, so the save made neither a stray file nor the folder that was missing.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{});
    }
}

TEST_F(MapFileTest, ASaveAfterAFailedOneWorks) {
    hostFaults().failReplace = true;
    EXPECT_FALSE(save({{5, 6}}));
    // The switch stays on until it is reset, and the failed save left its message in the list;
    // both must go before the second save is judged.
    hostFaults() = HostFaults{};
    shownWarnings().clear();
    EXPECT_TRUE(save({{7, 8}}));
    EXPECT_TRUE(shownWarnings().empty());
    // "7 8" and not "5 6": the file holds the second save alone.
    EXPECT_EQ(readBytes(mapPath), "ROWS 1\r\n\r\n7 8\r\n");
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"map.smp"});
}

}  // namespace
