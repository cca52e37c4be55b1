// tilvane-render's work per map over a batch of 1,000 different maps in one
// process, as the tool does it for `tilvane-render --out-dir DIR MAP...`:
// read the file, draw the board and read it back (EGL, llvmpipe), encode
// the PNG, write it whole (temporary file, fsync, rename). Its floor is the
// PNG encoding of the same pixels alone, the one step no renderer can skip;
// the steps between are timed on their own too, and one map's job at
// --scale 8 against the same at --scale 1. The memory is read from the
// kernel after the 100th and the 1,000th map of the first batch: the tool
// allocates nothing per map, so the two should agree.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "document/map_format.h"
#include "ratio_table.h"
#include "tools/cli/whole_file.h"
#include "tools/render/board_picture.h"
#include "tools/render/png_file.h"

namespace {

constexpr int kMaps = 1000;
constexpr int kScaledMaps = 100;

std::string folder;
std::vector<std::string> mapPaths;
std::vector<std::string> picturePaths;
BoardPicture picture;
Cell cells[kSlotCount];
long rssAt100 = 0;
long rssAt1000 = 0;

// Resident memory in KB, as the kernel counts it.
long residentKb() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    std::fclose(status);
    return kb;
}

// Map i: a tile count from 0 to 400 spread over the run, cells scattered by
// a fixed rule, a freed slot now and then: every picture differs.
void writeMaps() {
    for (int i = 0; i < kMaps; ++i) {
        const std::string path = folder + "/m" + std::to_string(i) + ".smp";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const int n = (i * 37) % 401;
        std::fprintf(f, "ROWS %d\r\n", n);
        for (int s = 0; s < n; ++s) {
            if ((s + i) % 17 == 0) {
                std::fputs("-1 -1\r\n", f);
            } else {
                std::fprintf(f, "%d %d\r\n", 1 + (s * 7 + i) % 21, 1 + (s * 11 + i / 3) % 21);
            }
        }
        std::fclose(f);
        mapPaths.push_back(path);
        picturePaths.push_back(folder + "/m" + std::to_string(i) + ".png");
    }
}

int32_t load(int i) {
    std::FILE* f = std::fopen(mapPaths[i].c_str(), "rb");
    int32_t n = 0;
    mapformat::Verdict verdict;
    const bool ok = f != nullptr && mapformat::parse(f, n, cells, verdict);
    if (f != nullptr) std::fclose(f);
    return ok ? n : -1;
}

void batch(benchmark::State& state) {
    int i = 0;
    bool first = rssAt1000 == 0;
    for (auto _ : state) {
        const int32_t n = load(i);
        if (n < 0) {
            state.SkipWithError("a map was refused");
            break;
        }
        drawBoard(cells, n, picture);
        const uint8_t* png = nullptr;
        size_t size = 0;
        char why[256];
        if (!encodePng(picture.rgb, kPictureSide, 1, png, size) ||
            !writeWholeFile(picturePaths[i].c_str(), png, size, why, sizeof why)) {
            state.SkipWithError("a picture was not written");
            break;
        }
        ++i;
        if (first && i == 100) rssAt100 = residentKb();
        if (first && i == kMaps) rssAt1000 = residentKb();
        i %= kMaps;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["resident_kB_after_100"] = static_cast<double>(rssAt100);
    state.counters["resident_kB_after_1000"] = static_cast<double>(rssAt1000);
}

// One map's whole job at a scale (read, draw, encode, write), over the
// first maps of the batch: `--scale 8` against `--scale 1`.
void scaled(benchmark::State& state, int scale) {
    int i = 0;
    for (auto _ : state) {
        drawBoard(cells, load(i), picture);
        const uint8_t* png = nullptr;
        size_t size = 0;
        char why[256];
        if (!encodePng(picture.rgb, kPictureSide, scale, png, size) ||
            !writeWholeFile(picturePaths[i].c_str(), png, size, why, sizeof why)) {
            state.SkipWithError("a picture was not written");
            break;
        }
        i = (i + 1) % kScaledMaps;
    }
    state.SetItemsProcessed(state.iterations());
}

void encodeOnly(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        drawBoard(cells, load(i), picture);
        state.ResumeTiming();
        const uint8_t* png = nullptr;
        size_t size = 0;
        benchmark::DoNotOptimize(encodePng(picture.rgb, kPictureSide, 1, png, size));
        i = (i + 1) % kMaps;
    }
    state.SetItemsProcessed(state.iterations());
}

void drawOnly(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const int32_t n = load(i);
        state.ResumeTiming();
        drawBoard(cells, n, picture);
        i = (i + 1) % kMaps;
    }
    state.SetItemsProcessed(state.iterations());
}

void writeOnly(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        drawBoard(cells, load(i), picture);
        const uint8_t* png = nullptr;
        size_t size = 0;
        encodePng(picture.rgb, kPictureSide, 1, png, size);
        state.ResumeTiming();
        char why[256];
        benchmark::DoNotOptimize(
            writeWholeFile(picturePaths[i].c_str(), png, size, why, sizeof why));
        i = (i + 1) % kMaps;
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
    // On the disk the pictures would go to: TILVANE_BENCH_DIR, else here.
    const char* under = std::getenv("TILVANE_BENCH_DIR");
    std::string pattern = std::string(under != nullptr ? under : ".") + "/render-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("render_bench: mkdtemp");
        return 1;
    }
    folder = pattern;
    writeMaps();
    char why[256];
    if (!openBoardSurface(why, sizeof why)) {
        std::fprintf(stderr, "render_bench: %s\n", why);
        return 1;
    }
    prepareBoard();

    // One repetition is one batch of 1,000 maps.
    benchmark::RegisterBenchmark("batch", batch)->UseRealTime()->Iterations(kMaps);
    benchmark::RegisterBenchmark("encode", encodeOnly)->UseRealTime()->Iterations(kMaps);
    benchmark::RegisterBenchmark("draw", drawOnly)->UseRealTime()->Iterations(kMaps);
    benchmark::RegisterBenchmark("write", writeOnly)->UseRealTime()->Iterations(kMaps);
    benchmark::RegisterBenchmark("scale1", scaled, 1)->UseRealTime()->Iterations(kScaledMaps);
    benchmark::RegisterBenchmark("scale8", scaled, 8)->UseRealTime()->Iterations(kScaledMaps);
    RunTimes times;
    runInterleaved(argc, argv, 3, times);

    const double encode = times.seconds("encode");
    std::printf("\ntilvane-render's work per map over batches of %d maps, median of %d\n", kMaps,
                times.repetitions("batch"));
    std::printf("%-34s %12s %10s %16s\n", "step", "time/map", "maps/s", "ratio to encode");
    const struct {
        const char* name;
        const char* label;
    } rows[] = {{"batch", "whole job (read, draw, encode, write)"},
                {"encode", "PNG encoding alone (floor)"},
                {"draw", "draw and read back alone"},
                {"write", "whole-file write alone"},
                {"scale1", "one map's job at --scale 1"},
                {"scale8", "one map's job at --scale 8"}};
    for (const auto& row : rows) {
        const double t = times.seconds(row.name);
        if (t <= 0.0) continue;
        std::printf("%-34s %9.0f us %10.0f %16.2f\n", row.label, t * 1e6, 1.0 / t,
                    encode > 0.0 ? t / encode : 0.0);
    }
    std::printf(
        "memory: %ld kB resident after 100 maps, %ld kB after 1,000 (%+ld kB); "
        "PNG encoder's arena peak %zu kB\n",
        rssAt100, rssAt1000, rssAt1000 - rssAt100, pngEncoderPeakBytes() / 1024);
    benchmark::Shutdown();
    closeBoardSurface();
    for (int i = 0; i < kMaps; ++i) {
        unlink(mapPaths[i].c_str());
        unlink(picturePaths[i].c_str());
    }
    rmdir(folder.c_str());
    return 0;
}
