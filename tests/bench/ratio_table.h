#pragma once

// Google Benchmark's console output, plus the time per iteration of every
// benchmark kept by name, so that a program can print ratios between
// benchmarks measured in the same run once they have all finished.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RunTimes : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;

    // Median over the repetitions of the seconds one iteration took, in real
    // (wall-clock) time; 0 if the benchmark did not run.
    double seconds(const std::string& name) const;
    int repetitions(const std::string& name) const;

private:
    std::map<std::string, std::vector<double>> samples;
};

// Runs every registered benchmark `repetitions` times, the repetitions
// interleaved at random so that a slow spell of the machine spreads over all
// rows instead of landing on one; the command line's own flags still apply.
void runInterleaved(int argc, char** argv, int repetitions, RunTimes& times);
