/*
 * Holds the one table that ties a refusal, warning or trouble to its stable code and summary, and
 * looks rows up in it. The findingOf overloads go from an enum value to its row through find;
 * findingNamed goes from a code's text to the row. Both return pointers into the constant table,
 * so a caller never frees them, and two findings of one kind share one address.
 */
#include "tools/check/finding_codes.h"

#include <cstring>

namespace {

using cli::Trouble;
using mapformat::Refusal;

// Narrows a value of any of the three enums to the byte a row stores. The cast would silently cut
// a value above 255, so the enums must stay within a byte.
template <typename Kind>
constexpr uint8_t kindOf(Kind kind) {
    return static_cast<uint8_t>(kind);
}

constexpr FindingClass kRefusal = FindingClass::Refusal;
constexpr FindingClass kWarning = FindingClass::Warning;
constexpr FindingClass kTrouble = FindingClass::Trouble;

}  // namespace

// Never renumbered: see finding_codes.h.
const FindingCode kFindingCodes[] = {
    {"TV101", kRefusal, kindOf(Refusal::NoCountLine), "no count line before the end of the file"},
    {"TV102", kRefusal, kindOf(Refusal::NotACountLine),
     "the first significant line is not a count line"},
    {"TV103", kRefusal, kindOf(Refusal::CountNotInCapitals),
     "the count line's ROWS is not in capitals"},
    {"TV104", kRefusal, kindOf(Refusal::BlankBeforeCount), "a blank before the count line's ROWS"},
    {"TV105", kRefusal, kindOf(Refusal::ByteOrderMarkBeforeCount),
     "a byte-order mark before the count line's ROWS"},
    {"TV106", kRefusal, kindOf(Refusal::NoNumberAfterRows),
     "no number after the count line's ROWS"},
    {"TV107", kRefusal, kindOf(Refusal::NegativeCount), "the count is negative"},
    {"TV108", kRefusal, kindOf(Refusal::CountAboveSlots), "the count is above the number of slots"},
    {"TV109", kRefusal, kindOf(Refusal::EndsBeforeAllPairs),
     "the file ends before all the counted pairs"},
    {"TV110", kRefusal, kindOf(Refusal::NotAPair),
     "a counted line does not begin with two integers"},
    {"TV111", kRefusal, kindOf(Refusal::NumberPast32Bits), "a number does not fit 32 bits"},

    {"TV201", kWarning, kindOf(WarningKind::LinesAfterPairs),
     "lines after the counted pairs, which the editor never reads"},
    {"TV202", kWarning, kindOf(WarningKind::LongLine),
     "a line longer than 99 characters, read by the editor in pieces"},
    {"TV203", kWarning, kindOf(WarningKind::TextAfterPair),
     "text after a pair's two numbers, which the editor skips"},
    {"TV204", kWarning, kindOf(WarningKind::SameCell), "a cell held by two slots"},
    {"TV205", kWarning, kindOf(WarningKind::ReservedCell),
     "a tile on the bottom-left cell, out of the pointer's reach"},
    {"TV206", kWarning, kindOf(WarningKind::WrapsOntoCell),
     "a slot drawn over another cell: its position wraps past 32 bits"},
    {"TV207", kWarning, kindOf(WarningKind::WrapsOffBoard),
     "a slot drawn over no cell: its position wraps past 32 bits"},

    {"TV301", kTrouble, kindOf(Trouble::CannotOpen), "the file cannot be opened"},
    {"TV302", kTrouble, kindOf(Trouble::Folder), "the name is a folder's"},
    {"TV303", kTrouble, kindOf(Trouble::NoMatch), "a pattern matches no file"},
    {"TV304", kTrouble, kindOf(Trouble::CannotRead), "the file cannot be read"},
    {"TV305", kTrouble, kindOf(Trouble::CannotReadRest),
     "what follows the counted pairs cannot be read"},
    {"TV306", kTrouble, kindOf(Trouble::CannotWrite), "an output cannot be written"},
};

// Taken from the array itself, so a new row is counted without another edit. Other files need it
// because the header declares the array without a size, where sizeof cannot work.
const size_t kFindingCodeCount = sizeof kFindingCodes / sizeof kFindingCodes[0];

namespace {

// Needs the class as well as the kind: the kinds come from separate enums, whose numbers may
// coincide. A pair with no row gives nullptr.
const FindingCode* find(FindingClass type, uint8_t kind) {
    for (size_t i = 0; i < kFindingCodeCount; ++i) {
        if (kFindingCodes[i].type == type && kFindingCodes[i].kind == kind)
            return &kFindingCodes[i];
    }
    return nullptr;
}

}  // namespace

const FindingCode* findingOf(mapformat::Refusal refusal) {
    // The table has no refusal row for a read error, so without this step the search would end in
    // nullptr.
    if (refusal == Refusal::ReadError) return findingOf(Trouble::CannotRead);
    return find(kRefusal, kindOf(refusal));
}

const FindingCode* findingOf(WarningKind kind) {
    if (kind == WarningKind::ReadErrorAfterPairs) return findingOf(Trouble::CannotReadRest);
    return find(kWarning, kindOf(kind));
}

const FindingCode* findingOf(cli::Trouble trouble) { return find(kTrouble, kindOf(trouble)); }

// The comparison is case-sensitive and takes the whole string: "TV101" finds its row, "tv101" and
// "TV10" do not.
const FindingCode* findingNamed(const char* text) {
    for (size_t i = 0; i < kFindingCodeCount; ++i) {
        if (std::strcmp(kFindingCodes[i].code, text) == 0) return &kFindingCodes[i];
    }
    return nullptr;
}
