#pragma once

// The checker's report in the format asked for: the verdict on each file,
// its warnings and its trouble, written as they come (nothing is kept).
//
//   report  a line for each file, then its warnings (for people)
//   gcc     only what is wrong: FILE:LINE:COLUMN: error: ... [CODE] and
//           FILE:LINE:COLUMN: warning: ... [CODE]
//   json    one document; its schema is in the README
//   github  workflow commands: ::error file=FILE,line=LINE,col=COLUMN,title=CODE::...
//           and ::warning (::error under --strict)
//   sarif   one SARIF 2.1.0 log, for code scanning: a result per finding
//
// Trouble (a file that cannot be opened or read) goes to stderr in every
// format and under --quiet too; json, github and sarif also carry it on
// stdout. After the run, unless quiet, a summary line on stderr counts the
// files by what was found.

#include <cstdint>

#include "tools/check/finding_codes.h"
#include "tools/check/map_report.h"
#include "tools/cli/cli.h"

enum class Format : uint8_t { Report, Gcc, Json, Github, Sarif };

using cli::Trouble;

class Report {
public:
    // strict: a warning fails its file (github and sarif then make it an error).
    Report(Format format, bool quiet, bool strict)
        : format_(format), quiet_(quiet), strict_(strict) {}

    void begin();
    // A file that loads, as `found` holds it; then its warnings, then
    // endLoaded (passes: false when --strict fails it, or on trouble).
    void loaded(const char* name, const MapReport& found);
    void warning(const char* name, int64_t line, int64_t column, const FindingCode& code,
                 const char* text);
    void endLoaded(bool passes);
    void refused(const char* name, int64_t line, int64_t column, const FindingCode& code,
                 const char* reason);
    void trouble(const char* name, Trouble what, int error);
    // `status`: the exit status the run ends with.
    void end(int status);
    // The summary line on stderr, once stdout has all of the report.
    void summarize() const;
    // Hands what is written so far to stdout (whose errors the caller reads).
    void flush();

private:
    bool writes() const { return !quiet_; }
    void nextFile();

    Format format_;
    bool quiet_;
    bool strict_;
    int files_ = 0;     // json's objects so far
    int results_ = 0;   // sarif's, so far
    int warnings_ = 0;  // of the file in hand
    // What the summary counts: files (and patterns that match none) by
    // what was found in them, and github's annotations of each kind.
    int checked_ = 0;
    int refused_ = 0;
    int warned_ = 0;
    int troubled_ = 0;
    int errorAnnotations_ = 0;
    int warningAnnotations_ = 0;
    // A trouble of the file in hand that json tells inside its object.
    bool troubleInHand_ = false;
    char troubleText_[256] = {};
    const FindingCode* troubleCode_ = nullptr;
};
