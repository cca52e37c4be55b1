#pragma once

#include <string>
#include <vector>

// Every message the core showed since the last clear, in order.
std::vector<std::string>& shownWarnings();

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
};
HostFaults& hostFaults();
