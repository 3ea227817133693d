#pragma once
// The console reporter every benchmark here runs with: it prints the usual
// table and keeps one figure of each run, so that the program can end with
// its ratio lines.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// What is kept of a run.
enum class Figure {
    ItemsPerSecond,  // the items_per_second counter of each plain run
    BytesPerSecond,  // the bytes_per_second counter of each plain run
    CpuTime,         // the CPU time of each run that did not fail, in the run's unit
    RealTime,        // the wall time of each run that did not fail, in the run's unit
    MedianCpuTime,   // the CPU time of the median of repeated runs
    MinCpuTime,      // the least CPU time of repeated runs (the one least disturbed by other load)
};

// The name a figure is kept under.
enum class RunKey {
    Function,  // the benchmark's function name, without arguments
    Full,      // the whole run name, arguments included
};

// The table's colours only on a terminal: written to a file or a pipe, the
// output is plain text a script can read.
inline benchmark::ConsoleReporter::OutputOptions ConsoleOptions()
{
    const bool terminal = isatty(fileno(stdout)) == 1;
    return terminal ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
}

class FigureReporter : public benchmark::ConsoleReporter {
public:
    FigureReporter(Figure figure, RunKey key) : ConsoleReporter(ConsoleOptions()), figure_(figure), key_(key) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string name = key_ == RunKey::Function ? run.run_name.function_name : run.benchmark_name();
            switch (figure_) {
            case Figure::ItemsPerSecond:
            case Figure::BytesPerSecond: {
                const auto it = run.counters.find(figure_ == Figure::ItemsPerSecond ? "items_per_second"
                                                                                    : "bytes_per_second");
                if (it != run.counters.end() && run.run_type == Run::RT_Iteration) figures_[name] = it->second;
                break;
            }
            case Figure::CpuTime:
            case Figure::RealTime:
                if (!run.error_occurred && run.iterations > 0) {
                    figures_[name] = figure_ == Figure::CpuTime ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
                }
                break;
            case Figure::MinCpuTime:
                if (!run.error_occurred && run.iterations > 0 && run.run_type == Run::RT_Iteration) {
                    const double t = run.GetAdjustedCPUTime();
                    const auto it = figures_.find(name);
                    if (it == figures_.end() || t < it->second) figures_[name] = t;
                }
                break;
            case Figure::MedianCpuTime:
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                    figures_[name] = run.GetAdjustedCPUTime();
                }
                break;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    const std::map<std::string, double>& Figures() const { return figures_; }

    // The figure kept under name, or 0 when there is none.
    double Get(const std::string& name) const
    {
        const auto it = figures_.find(name);
        return it == figures_.end() ? 0.0 : it->second;
    }

    // The figure of the first run whose name starts with prefix, or 0.
    double GetByPrefix(const std::string& prefix) const
    {
        const auto it = figures_.lower_bound(prefix);
        return it != figures_.end() && it->first.rfind(prefix, 0) == 0 ? it->second : 0.0;
    }

private:
    Figure figure_;
    RunKey key_;
    std::map<std::string, double> figures_;
};

// The line a benchmark ends with for each pair it measures against a peer.
inline void PrintRatio(const std::string& pair, double value, double goal)
{
    // One decimal unless the goal needs two (0.25).
    const double tenths = goal * 10;
    const bool two = tenths - static_cast<double>(static_cast<long long>(tenths + 0.5)) > 1e-9 ||
                     static_cast<double>(static_cast<long long>(tenths + 0.5)) - tenths > 1e-9;
    std::printf(two ? "ratio %s: %.3f (goal >= %.2f)\n" : "ratio %s: %.3f (goal >= %.1f)\n", pair.c_str(), value, goal);
}

// The ratio of two figures when both were measured; nothing when one is missing.
inline void PrintRatioOf(const std::string& pair, double numerator, double denominator, double goal)
{
    if (numerator > 0 && denominator > 0) PrintRatio(pair, numerator / denominator, goal);
}

}  // namespace bench
