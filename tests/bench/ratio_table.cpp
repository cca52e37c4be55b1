/*
 * Collects the per-iteration times of a benchmark run and turns them into medians. runInterleaved
 * hands a RunTimes to Google Benchmark as its reporter; the library then calls ReportRuns, which
 * files each usable time under its function name before printing as usual. The samples are
 * complete only once runInterleaved has returned, so seconds and repetitions belong after it.
 */
#include "ratio_table.h"

#include <algorithm>
#include <string>

namespace {

// NOTE: Google Benchmark 1.8 replaced Run::error_occurred with Run::skipped
// (Debian 12 has 1.7, Debian 13 1.9); the overloads take whichever the
// installed header has, preferring the newer one.
template <typename R>
auto runHasNoTime(const R& run, int) -> decltype(static_cast<bool>(run.skipped)) {
    return static_cast<bool>(run.skipped);
}

// The caller passes 0, an int, so the overload above wins where it compiles; without a skipped
// member it drops out and this one is left.
template <typename R>
auto runHasNoTime(const R& run, long) -> decltype(static_cast<bool>(run.error_occurred)) {
    return static_cast<bool>(run.error_occurred);
}

}  // namespace

void RunTimes::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // Aggregate rows, such as a computed mean, would otherwise mix with the samples, and zero
        // iterations would divide by zero.
        if (run.run_type != Run::RT_Iteration || runHasNoTime(run, 0) || run.iterations == 0)
            continue;
        samples[run.run_name.function_name].push_back(run.real_accumulated_time /
                                                      static_cast<double>(run.iterations));
    }
    ConsoleReporter::ReportRuns(runs);
}

double RunTimes::seconds(const std::string& name) const {
    const auto found = samples.find(name);
    if (found == samples.end() || found->second.empty()) return 0.0;
    std::vector<double> sorted = found->second;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

int RunTimes::repetitions(const std::string& name) const {
    const auto found = samples.find(name);
    return found == samples.end() ? 0 : static_cast<int>(found->second.size());
}

void runInterleaved(int argc, char** argv, int repetitions, RunTimes& times) {
    std::string repeat = "--benchmark_repetitions=" + std::to_string(repetitions);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    // These go before the user's own flags because a later flag of the same name wins.
    args.insert(args.begin() + 1, {repeat.data(), interleave});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks(&times);
}
