// MapFile::load on two files, a full map as the editor writes it and the same
// map after 8 MiB of comment lines, each against the bare pass of
// reader_files.h over the same bytes and against the reader as it was before
// parse() told a listener what it read (reader_before_listener.h), opened and closed
// the way load() does. The same comparison for the Windows
// build under Wine is tests/bench/windows/reader_bench_win.cpp.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "document/map_file.h"
#include "ratio_table.h"
#include "reader_before_listener.h"
#include "reader_files.h"

namespace {

// mkdtemp overwrites the six X's in place, so this has to be a writable array. After that it holds
// the real folder name, from which the file paths are built and which removeFiles() deletes.
char folder[] = "/tmp/tilvane-reader-bench-XXXXXX";

// One input and what its three benchmarks need. `path` stays empty until writeFiles() reaches the
// entry, which is how removeFiles() knows what to skip; `bytes` feeds the throughput figures and
// the table.
struct File {
    const char* name;
    bool (*write)(std::FILE*);
    std::string path;
    long bytes = 0;
    MapFile record;
};

File files[] = {{"realistic", readerbench::writeRealistic, {}, 0, {}},
                {"padded", readerbench::writePadded, {}, 0, {}}};

// Opening and closing happen inside the timed call, as they do in load() and bareScan(), so the
// three times cover the same steps.
bool loadBeforeListener(const File& file, int32_t& n, Cell (&cells)[before_listener::kMaxCells]) {
    std::FILE* stream = std::fopen(file.path.c_str(), "rb");
    if (stream == nullptr) return false;
    before_listener::Verdict verdict;
    const bool ok = before_listener::parse(stream, n, cells, verdict);
    std::fclose(stream);
    return ok;
}

// Stops at the first failure and leaves the clean-up to main(). Both readers must give back the
// expected cells here, before anything is timed.
bool writeFiles() {
    if (mkdtemp(folder) == nullptr) return false;
    for (File& file : files) {
        file.path = std::string(folder) + "/" + file.name + ".smp";
        std::FILE* f = std::fopen(file.path.c_str(), "wb");
        if (f == nullptr || !file.write(f)) return false;
        // The file was written from empty without seeking, so the position is its size. It must be
        // taken before fclose.
        file.bytes = std::ftell(f);
        // Closing flushes the last buffered bytes, so a full disk may show up only here, and the
        // readers below open the file afresh.
        if (std::fclose(f) != 0) return false;
        std::snprintf(file.record.path, sizeof file.record.path, "%s", file.path.c_str());
        if (!file.record.load() || !readerbench::readsBack(file.record.rowCount, file.record.cells))
            return false;
        int32_t n = 0;
        static Cell cells[before_listener::kMaxCells];
        if (!loadBeforeListener(file, n, cells) || !readerbench::readsBack(n, cells)) return false;
    }
    return true;
}

// `path` is set before the file is opened, so a partly written file is removed too. The files go
// first because rmdir refuses a folder that is not empty.
void removeFiles() {
    for (const File& file : files) {
        if (!file.path.empty()) std::remove(file.path.c_str());
    }
    rmdir(folder);
}

void bare(benchmark::State& state, File* file) {
    for (auto _ : state) benchmark::DoNotOptimize(readerbench::bareScan(file->path.c_str()));
    // The product is taken in 64 bits: 1,000 passes over the padded file already exceed
    // 8,388,608,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file->bytes);
}

void beforeListener(benchmark::State& state, File* file) {
    int32_t n = 0;
    static Cell cells[before_listener::kMaxCells];
    for (auto _ : state) benchmark::DoNotOptimize(loadBeforeListener(*file, n, cells));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file->bytes);
}

void load(benchmark::State& state, File* file) {
    for (auto _ : state) benchmark::DoNotOptimize(file->record.load());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file->bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (!writeFiles()) {
        std::fprintf(stderr, "cannot write the map files, or the reader does not read them back\n");
        removeFiles();
        return 1;
    }
    // By reference, because the benchmarks run later and keep the address: it must be that of the
    // array's element, not of a loop copy.
    for (File& file : files) {
        // Wall-clock time, so waiting on the file system counts as well as CPU time. The table
        // below looks times up by these same names.
        benchmark::RegisterBenchmark(("bare/" + std::string(file.name)).c_str(), bare, &file)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("load/" + std::string(file.name)).c_str(), load, &file)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("before/" + std::string(file.name)).c_str(), beforeListener,
                                     &file)
            ->UseRealTime();
    }

    RunTimes times;
    runInterleaved(argc, argv, 9, times);

    std::printf(
        "\nMapFile::load against a bare block scan of the same bytes and against the\n"
        "reader before its listener, median of %d repetitions\n",
        times.repetitions("bare/padded"));
    std::printf("%-12s %10s %12s %12s %12s %10s %10s\n", "file", "bytes", "load", "before", "bare",
                "load/bare", "load/before");
    for (const File& file : files) {
        const double l = times.seconds("load/" + std::string(file.name));
        const double t = times.seconds("before/" + std::string(file.name));
        const double b = times.seconds("bare/" + std::string(file.name));
        // Seconds become microseconds. A load of 30 us against 25 us before prints 1.20, so above
        // 1 means load() is slower; a divisor that is not positive prints 0.00.
        std::printf("%-12s %10ld %9.1f us %9.1f us %9.1f us %10.2f %10.2f\n", file.name, file.bytes,
                    l * 1e6, t * 1e6, b * 1e6, b > 0.0 ? l / b : 0.0, t > 0.0 ? l / t : 0.0);
    }

    benchmark::Shutdown();
    removeFiles();
    return 0;
}
