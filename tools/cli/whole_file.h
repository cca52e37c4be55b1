#pragma once

// Writing an output file whole or not at all: the bytes go into a temporary
// file beside it ("NAME~....tmp"), which is flushed to the disk and then
// renamed onto NAME in one step. NAME then holds the old file or the whole
// new one, never a part; a run killed on the way leaves at most the
// temporary file. Where NAME is a link, the file it names is written, beside
// which the temporary file is made, and the link stays a link.

#include <cstddef>

// False, with `why` (of `whySize` bytes) saying why it failed ("No space
// left on device"), when the file could not be written; NAME is then as it
// was and no temporary file stays.
bool writeWholeFile(const char* path, const void* bytes, size_t size, char* why, size_t whySize);

// The file `name` names through every link, into `path` (`size` bytes): the
// one a write replaces, leaving the links links, as the editor's save does;
// also where the last link names a file not there yet, which the write
// makes. A name that is no link is its own file. False, with `why`, when the
// links cannot be followed (a loop, a name too long, a folder that cannot be
// looked into). Under Wine a link to a missing file is no link here: only
// writeWholeFile finds it (whole_file_win32.cpp).
bool followLinks(const char* name, char* path, size_t size, char* why, size_t whySize);
