#pragma once

#include <string>
#include <vector>

// Every message the core showed since the last clear, in order.
std::vector<std::string>& shownWarnings();

// Every temporary name createNewFile was asked for, in order.
std::vector<std::string>& triedTempNames();

// Makes resolveSaveTarget, createNewFile, commitToDisk or replaceWithTempFile
// fail while set, for testing that a failed save leaves the old file alone.
struct HostFaults {
    bool failResolve = false;
    bool failTempFile = false;
    bool failCommit = false;
    bool failReplace = false;
    // createNewFile finds this many names taken before it makes a file
    // (-1: every name).
    int takenNames = 0;
    // Bytes 0x81 to 0x9F and 0xE0 to 0xFC begin a two-byte character, as in
    // code page 932.
    bool doubleByteCodePage = false;
};
HostFaults& hostFaults();
