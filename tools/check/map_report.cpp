/*
 * Runs the parser once over a stream with the warning collector listening, then sorts the outcome
 * into loading, refused or unreadable and counts the tiles that show.
 */
#include "tools/check/map_report.h"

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
        // Warnings gathered before the parse failed are dropped, since they describe a file that
        // does not load.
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
            // Cells count from 1, so cell (1, 1) marks held[0][0].
            held[c.x - 1][c.y - 1] = true;
            ++report.onBoard;
        }
    }
}
