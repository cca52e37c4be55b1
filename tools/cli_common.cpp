/*
 * Words the messages the command-line programs end on: a refused or unreadable map, a usage error
 * with its status, and a report that did not reach stdout.
 */
#include "tools/cli_common.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

void printRefusal(std::FILE* out, const char* name, const mapformat::Verdict& verdict) {
    if (verdict.refusal == mapformat::Refusal::ReadError) {
        std::fprintf(out, "%s: cannot read: %s\n", name, std::strerror(verdict.systemError));
        return;
    }
    char reason[128];
    mapformat::describe(verdict, reason, sizeof reason);
    std::fprintf(out, "%s:%" PRId64 ": %s\n", name, verdict.line, reason);
}

int usageError(const char* program, const char* problem, const char* what) {
    std::fprintf(stderr, "%s: %s%s\ntry '%s --help'\n", program, problem, what, program);
    return kExitTrouble;
}

bool flushedStdout(const char* program) {
    // ferror is asked too, because a write that failed earlier leaves its flag set even when this
    // flush succeeds.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "%s: cannot write the report: %s\n", program, std::strerror(errno));
    return false;
}
