#pragma once

#include <string>
#include <vector>

// Every message the core showed since the last clear, in order.
std::vector<std::string>& shownWarnings();

// Makes the next createTempFileBeside or replaceWithTempFile fail, for
// testing that a failed save leaves the old file alone.
struct HostFaults {
    bool failTempFile = false;
    bool failReplace = false;
};
HostFaults& hostFaults();
