// The checker's finding codes: every kind of refusal, warning and trouble
// has a row, no two kinds share a code, and the table reads as documented
// (in order of number, TV1xx refusals, TV2xx warnings, TV3xx trouble).

#include "tools/check/finding_codes.h"

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

using cli::Trouble;
using mapformat::Refusal;

// Every value of each enum, from the first to its last, so that a value
// added before the last without a row is caught; a value added after it
// must be added here too.
template <typename Kind, typename Visit>
void forEach(Kind first, Kind last, Visit visit) {
    for (int i = static_cast<int>(first); i <= static_cast<int>(last); ++i)
        visit(static_cast<Kind>(i));
}

TEST(FindingCodes, EveryKindHasItsOwnRowOfItsClass) {
    std::set<const FindingCode*> rows;
    auto take = [&rows](const FindingCode* row, FindingClass type, const std::string& what) {
        ASSERT_NE(row, nullptr) << what;
        EXPECT_EQ(row->type, type) << what;
        EXPECT_TRUE(rows.insert(row).second) << what << " shares " << row->code;
    };
    forEach(Refusal::NoCountLine, Refusal::NumberPast32Bits, [&](Refusal r) {
        take(findingOf(r), FindingClass::Refusal, "refusal " + std::to_string(int(r)));
    });
    forEach(WarningKind::LinesAfterPairs, WarningKind::WrapsOffBoard, [&](WarningKind w) {
        take(findingOf(w), FindingClass::Warning, "warning " + std::to_string(int(w)));
    });
    forEach(Trouble::CannotOpen, Trouble::CannotWrite, [&](Trouble t) {
        take(findingOf(t), FindingClass::Trouble, "trouble " + std::to_string(int(t)));
    });
    // Each row is some kind's: the table lists nothing else.
    EXPECT_EQ(rows.size(), kFindingCodeCount);
    EXPECT_EQ(findingOf(Refusal::None), nullptr);
}

TEST(FindingCodes, ReadErrorsAreTheTroubleOfAFailedRead) {
    EXPECT_EQ(findingOf(Refusal::ReadError), findingOf(Trouble::CannotRead));
    EXPECT_EQ(findingOf(WarningKind::ReadErrorAfterPairs), findingOf(Trouble::CannotReadRest));
}

TEST(FindingCodes, TableIsInOrderOfNumberAndEachHundredIsOneClass) {
    const struct {
        FindingClass type;
        char hundred;
    } kHundreds[] = {
        {FindingClass::Refusal, '1'}, {FindingClass::Warning, '2'}, {FindingClass::Trouble, '3'}};
    std::set<std::string> codes;
    for (size_t i = 0; i < kFindingCodeCount; ++i) {
        const FindingCode& row = kFindingCodes[i];
        const std::string code = row.code;
        ASSERT_EQ(code.size(), 5u) << code;
        EXPECT_EQ(code.compare(0, 2, "TV"), 0) << code;
        for (const auto& hundred : kHundreds) {
            if (hundred.type == row.type) {
                EXPECT_EQ(code[2], hundred.hundred) << code;
            }
        }
        if (i > 0) {
            EXPECT_LT(std::strcmp(kFindingCodes[i - 1].code, row.code), 0) << code;
        }
        EXPECT_TRUE(codes.insert(code).second) << code;
        ASSERT_NE(row.summary, nullptr) << code;
        EXPECT_GT(std::strlen(row.summary), 0u) << code;
        EXPECT_EQ(std::strchr(row.summary, '\n'), nullptr) << code;
        EXPECT_EQ(findingNamed(row.code), &row) << code;
    }
}

TEST(FindingCodes, NamedOnlyExactly) {
    for (const char* text : {"", "TV", "TV20", "TV2011", "tv201", " TV201", "TV201 ", "TV999"})
        EXPECT_EQ(findingNamed(text), nullptr) << '"' << text << '"';
}

}  // namespace
