#pragma once

// What the programs beside the editor say alike: the exit statuses, the line
// that tells why a map is refused, and the usage error. One wording for all
// of them, so a script that reads one program's messages reads the others'.

#include <cstdio>

#include "document/map_format.h"

// Exit statuses: 0 all went as asked, 1 a map was refused (or, for a
// comparison, the maps differ), 2 trouble: a usage error, a file that cannot
// be read or written, no way to draw.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;
constexpr int kExitTrouble = 2;

// The larger of two statuses: a run over many files ends with its worst.
inline int worseStatus(int a, int b) { return a > b ? a : b; }

// Writes why `name` was refused as the editor reads it: "NAME:LINE: reason"
// (the sentence of mapformat::describe), or "NAME: cannot read: ..." when
// the system failed to give its bytes.
void printRefusal(std::FILE* out, const char* name, const mapformat::Verdict& verdict);

// "PROGRAM: PROBLEMWHAT" and "try 'PROGRAM --help'" on stderr; returns
// kExitTrouble.
int usageError(const char* program, const char* problem, const char* what);

// Whether everything written to stdout reached it; if not, says so on stderr
// as "PROGRAM: cannot write the report: ...".
bool flushedStdout(const char* program);
