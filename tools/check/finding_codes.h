#pragma once

// One stable code for each kind of finding the checker reports: why a map
// does not load (TV1xx), what a loading map may not mean (TV2xx), and why a
// file could not be checked at all (TV3xx). Scripts, --ignore, CI rules and
// the README all name findings by these codes, so a code is never renumbered
// and never reused: a new kind of finding takes the next free number of its
// hundred, and a kind that goes away leaves its number empty.

#include <cstddef>
#include <cstdint>

#include "document/map_format.h"
#include "tools/check/map_warnings.h"
#include "tools/cli/cli.h"

enum class FindingClass : uint8_t {
    Refusal,  // the editor does not load the file
    Warning,  // it loads, but maybe not as meant
    Trouble,  // the file could not be opened or read
};

struct FindingCode {
    const char* code;  // "TV101"
    FindingClass type;
    uint8_t kind;         // the value of its class's enum
    const char* summary;  // one line, for rule lists and the README
};

// Every code, in the order of their numbers.
extern const FindingCode kFindingCodes[];
extern const size_t kFindingCodeCount;

// The row of each kind. A read error is trouble wherever it happens, so
// Refusal::ReadError has Trouble::CannotRead's row and
// WarningKind::ReadErrorAfterPairs has Trouble::CannotReadRest's.
// Refusal::None has no row: nullptr.
const FindingCode* findingOf(mapformat::Refusal refusal);
const FindingCode* findingOf(WarningKind kind);
const FindingCode* findingOf(cli::Trouble trouble);

// The row whose code is `text`, exactly as written; nullptr if none.
const FindingCode* findingNamed(const char* text);
