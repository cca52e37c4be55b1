#pragma once

#include <string>
#include <vector>

// Every message the core showed since the last clear, in order.
std::vector<std::string>& shownWarnings();

// Makes createTempFileBeside, commitToDisk or replaceWithTempFile fail while
// set, for testing that a failed save leaves the old file alone.
struct HostFaults {
    bool failTempFile = false;
    bool failCommit = false;
    bool failReplace = false;
};
HostFaults& hostFaults();
