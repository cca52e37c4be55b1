// The reader benchmark of the Windows build, run under Wine: MapFile::load,
// through the same core, host calls (_fsopen) and msvcrt as Tilvane.exe,
// against the bare block scan over the same bytes, on the same two files as
// the native benchmark. Rounds of each in turns; prints one JSON object.
//
//     reader_bench_win.exe      (writes its files in the current folder)

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "document/map_file.h"
#include "reader_files.h"

namespace {

constexpr int kRounds = 15;
// Each timed batch runs at least this long, so the timer's grain and one
// slow spell count for little.
constexpr double kBatchSeconds = 0.02;

double now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

MapFile record;

bool loadOnce() { return record.load(); }
bool scanOnce() { return readerbench::bareScan(record.path) > 0; }

// Seconds per call, over `calls` calls.
double timeBatch(bool (*once)(), int calls) {
    const double start = now();
    bool ok = true;
    for (int i = 0; i < calls; ++i) ok = once() && ok;
    const double seconds = (now() - start) / calls;
    return ok ? seconds : -1.0;
}

double median(double* values, int n) {
    std::sort(values, values + n);
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// Prints the file's figures as one JSON member; false if anything failed.
bool measure(const char* name, bool (*write)(std::FILE*), bool last) {
    std::snprintf(record.path, sizeof record.path, "%s.smp", name);
    std::FILE* f = std::fopen(record.path, "wb");
    if (f == nullptr || !write(f)) return false;
    const long bytes = std::ftell(f);
    if (std::fclose(f) != 0) return false;
    if (!record.load() || !readerbench::readsBack(record.rowCount, record.cells)) return false;

    int calls = 1;
    while (timeBatch(scanOnce, calls) * calls < kBatchSeconds && calls < (1 << 20)) calls *= 2;
    double loads[kRounds], bares[kRounds], ratios[kRounds];
    for (int round = 0; round < kRounds; ++round) {
        // Which goes first alternates, so neither always has the warmer cache.
        if (round % 2 == 0) {
            bares[round] = timeBatch(scanOnce, calls);
            loads[round] = timeBatch(loadOnce, calls);
        } else {
            loads[round] = timeBatch(loadOnce, calls);
            bares[round] = timeBatch(scanOnce, calls);
        }
        if (loads[round] <= 0.0 || bares[round] <= 0.0) return false;
        ratios[round] = loads[round] / bares[round];
    }
    std::printf(
        "  \"%s\": {\"bytes\": %ld, \"calls_per_round\": %d, \"rounds\": %d, \"load_s\": %.9f, "
        "\"bare_s\": %.9f, \"median_ratio\": %.4f}%s\n",
        name, bytes, calls, kRounds, median(loads, kRounds), median(bares, kRounds),
        median(ratios, kRounds), last ? "" : ",");
    std::remove(record.path);
    return true;
}

}  // namespace

int main() {
    std::printf("{\n");
    const bool ok = measure("realistic", readerbench::writeRealistic, false) &&
                    measure("padded", readerbench::writePadded, true);
    std::printf("}\n");
    if (!ok) std::fprintf(stderr, "reader_bench_win: a file could not be written or read back\n");
    return ok ? 0 : 1;
}
