// The map reader on a large file, 400 pairs after megabytes of comment lines,
// against a bare pass over the same bytes that only finds the line ends.
// Beside them, stdio's own ways of taking the bytes, to show where the
// reader's time goes.

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "document/map_file.h"
#include "ratio_table.h"

namespace {

// About 8 MiB of comments, in the CR LF line ends a written file has.
constexpr int kCommentLines = 131072;

char folder[] = "/tmp/tilvane-reader-bench-XXXXXX";
std::string filePath;
long fileBytes = 0;
MapFile record;

bool writeLargeFile() {
    if (mkdtemp(folder) == nullptr) return false;
    filePath = std::string(folder) + "/large.smp";
    std::FILE* f = std::fopen(filePath.c_str(), "wb");
    if (f == nullptr) return false;
    for (int i = 0; i < kCommentLines; ++i) {
        std::fprintf(f, "# comment line %07d, long enough to look like a real note..\r\n", i);
    }
    std::fputs("ROWS 400\r\n\r\n", f);
    for (int i = 0; i < 400; ++i) std::fprintf(f, "%d %d\r\n", i / 20 + 1, i % 20 + 1);
    fileBytes = std::ftell(f);
    return std::fclose(f) == 0;
}

void removeLargeFile() {
    if (!filePath.empty()) std::remove(filePath.c_str());
    rmdir(folder);
}

// The file as the reader must give it back.
bool readsBack(int32_t n, const Cell (&cells)[MapFile::kMaxCells]) {
    if (n != 400) return false;
    for (int32_t i = 0; i < 400; ++i) {
        if (cells[i] != Cell{i / 20 + 1, i % 20 + 1}) return false;
    }
    return true;
}

void countBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileBytes);
}

void barePass(benchmark::State& state) {
    static char buffer[1 << 16];
    for (auto _ : state) {
        std::FILE* f = std::fopen(filePath.c_str(), "rb");
        size_t lines = 0;
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            const char* p = buffer;
            const char* end = buffer + got;
            while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr) {
                ++lines;
                ++p;
            }
        }
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
    }
    countBytes(state);
}

void parse(benchmark::State& state) {
    int32_t n = 0;
    static Cell cells[MapFile::kMaxCells];
    for (auto _ : state) {
        std::FILE* f = std::fopen(filePath.c_str(), "rb");
        mapformat::Verdict verdict;
        const bool ok = mapformat::parse(f, n, cells, verdict);
        std::fclose(f);
        benchmark::DoNotOptimize(ok);
    }
    countBytes(state);
}

void load(benchmark::State& state) {
    for (auto _ : state) {
        const bool ok = record.load();
        benchmark::DoNotOptimize(ok);
    }
    countBytes(state);
}

void fgetsLines(benchmark::State& state) {
    char line[mapformat::kLineSize];
    for (auto _ : state) {
        std::FILE* f = std::fopen(filePath.c_str(), "rb");
        size_t lines = 0;
        while (std::fgets(line, sizeof line, f) != nullptr) ++lines;
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
    }
    countBytes(state);
}

void getcBytes(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* f = std::fopen(filePath.c_str(), "rb");
        size_t lines = 0;
        int c;
        while ((c = std::getc(f)) != EOF) lines += c == '\n';
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
    }
    countBytes(state);
}

void getcUnlockedBytes(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* f = std::fopen(filePath.c_str(), "rb");
        size_t lines = 0;
        int c;
        while ((c = getc_unlocked(f)) != EOF) lines += c == '\n';
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
    }
    countBytes(state);
}

struct Row {
    const char* name;
    const char* label;
};

const Row kRows[] = {
    {"bare", "bare pass: fread + memchr"},
    {"parse", "mapformat::parse"},
    {"load", "MapFile::load"},
    {"fgets", "fgets, 100-byte lines"},
    {"getc", "getc, every byte"},
    {"getc_unlocked", "getc_unlocked, every byte"},
};

}  // namespace

int main(int argc, char** argv) {
    if (!writeLargeFile()) {
        std::fprintf(stderr, "cannot write the large map file\n");
        removeLargeFile();
        return 1;
    }
    std::snprintf(record.path, sizeof record.path, "%s", filePath.c_str());
    {
        int32_t n = 0;
        static Cell cells[MapFile::kMaxCells];
        std::FILE* f = std::fopen(filePath.c_str(), "rb");
        mapformat::Verdict verdict;
        const bool parsed = mapformat::parse(f, n, cells, verdict);
        std::fclose(f);
        if (!parsed || !readsBack(n, cells) || !record.load() || !readsBack(record.rowCount, record.cells)) {
            std::fprintf(stderr, "the reader does not read the large file back\n");
            removeLargeFile();
            return 1;
        }
    }

    benchmark::RegisterBenchmark("bare", barePass)->UseRealTime();
    benchmark::RegisterBenchmark("parse", parse)->UseRealTime();
    benchmark::RegisterBenchmark("load", load)->UseRealTime();
    benchmark::RegisterBenchmark("fgets", fgetsLines)->UseRealTime();
    benchmark::RegisterBenchmark("getc", getcBytes)->UseRealTime();
    benchmark::RegisterBenchmark("getc_unlocked", getcUnlockedBytes)->UseRealTime();

    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=5";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, {repetitions, interleave});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RunTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);

    const double bare = times.seconds("bare");
    const double megabytes = static_cast<double>(fileBytes) / 1e6;
    std::printf("\nReading a %.1f MB map file (%d comment lines, then 400 pairs), median of %d repetitions\n",
                megabytes, kCommentLines, times.repetitions("bare"));
    std::printf("%-28s %12s %12s %15s\n", "reader", "time", "MB/s", "ratio to bare");
    for (const Row& row : kRows) {
        const double t = times.seconds(row.name);
        if (t <= 0.0) continue;
        std::printf("%-28s %9.2f ms %12.0f %15.2f\n", row.label, t * 1e3, megabytes / t, bare > 0.0 ? t / bare : 0.0);
    }

    benchmark::Shutdown();
    removeLargeFile();
    return 0;
}
