#pragma once

// The measures printed as table rows, each beside its reference from the same run and the
// ratio of the two medians, in the row format scripts/bench prints for the whole commands.

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plumewise::bench {

/// One measure and its reference, both benchmark names; `goal` is the ratio to stay within.
struct MeasurePair {
    std::string label;
    std::string measure;
    std::string reference_label;
    std::string reference;
    std::optional<double> goal;
};

/// Each repetition one iteration, in milliseconds of wall-clock time.
void measure_settings(benchmark::internal::Benchmark* benchmark);

/// Declares a pair at static initialisation, beside the benchmarks it names.
struct DeclarePair {
    explicit DeclarePair(MeasurePair pair);
};

/// Every declared pair, one a line: label, measure, reference label, reference and goal (empty
/// for none), separated by tabs, for scripts/bench to run the measures itself.
void print_pairs();

/// Prints what the console reporter prints and keeps every repetition's time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    /// The rows of every declared pair whose two measures ran.
    void print_table() const;

private:
    std::map<std::string, std::vector<double>> times_ms_;
};

}  // namespace plumewise::bench
