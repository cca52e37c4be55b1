#include "tools/map_report.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

bool isStandardInput(const char* argument) {
    return std::strcmp(argument, kStandardInputArgument) == 0;
}

}  // namespace

const char* shownName(const char* argument) {
    return isStandardInput(argument) ? kStandardInputName : argument;
}

void checkMapStream(std::FILE* stream, MapReport& report) {
    report.outcome = MapReport::Outcome::Refused;
    report.systemError = 0;
    report.slots = 0;
    report.onBoard = 0;
    report.freed = 0;
    const mapformat::Listener listener = listenForWarnings(report.warnings);
    if (!mapformat::parse(stream, report.slots, report.cells, report.verdict, &listener)) {
        if (report.verdict.refusal == mapformat::Refusal::ReadError) {
            report.outcome = MapReport::Outcome::CannotRead;
            report.systemError = report.verdict.systemError;
        }
        report.warnings.count = 0;
        return;
    }
    report.outcome = MapReport::Outcome::Loads;
    finishWarnings(report.warnings);
    // Two slots on one cell are one tile on the screen.
    bool held[kBoardSide][kBoardSide] = {};
    for (int32_t i = 0; i < report.slots; ++i) {
        const Cell c = report.cells[i];
        if (c == kFreedCell) {
            ++report.freed;
        } else if (isOnBoard(c) && !held[c.x - 1][c.y - 1]) {
            held[c.x - 1][c.y - 1] = true;
            ++report.onBoard;
        }
    }
}

void checkMapFile(const char* argument, MapReport& report) {
    if (isStandardInput(argument)) {
#ifdef _WIN32
        // NOTE: msvcrt opens standard input in text mode, which would turn
        // CR LF into LF and stop at 0x1A before the reader sees them; the
        // reader reads every file in binary and does both itself.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        checkMapStream(stdin, report);
        return;
    }
    std::FILE* stream = std::fopen(argument, "rb");
    if (stream == nullptr) {
        report.outcome = MapReport::Outcome::CannotOpen;
        report.systemError = errno;
        return;
    }
    checkMapStream(stream, report);
    std::fclose(stream);
}
