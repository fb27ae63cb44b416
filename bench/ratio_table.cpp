/*
 * Turns repeated benchmark timings into table rows that set a measure beside its reference. Pairs
 * collect in one list during static initialisation; ReportRuns then gathers times by benchmark
 * function name, and print_table joins the two by those names, so it has to run after the
 * benchmarks. A pair with no times on either side gets no row.
 */
#include "ratio_table.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "bench_fixtures.hpp"

namespace plumewise::bench {

namespace {

// A function-local static, because DeclarePair objects in other source files push into it during
// static initialisation, whose order across files is not fixed.
std::vector<MeasurePair>& pairs() {
    static std::vector<MeasurePair> declared;
    return declared;
}

double in_milliseconds(double value, benchmark::TimeUnit unit) {
    switch (unit) {
        case benchmark::kNanosecond: return value / 1e6;
        case benchmark::kMicrosecond: return value / 1e3;
        case benchmark::kMillisecond: return value;
        case benchmark::kSecond: return value * 1e3;
    }
    return value;
}

// The value below which `fraction` of the sorted times lie, interpolated.
double quantile(const std::vector<double>& sorted, double fraction) {
    // Needs a non-empty vector, since size() - 1 would wrap at zero. With four times and fraction
    // 0.25 the position is 0.75, so the result lies three quarters of the way from sorted[0] to
    // sorted[1]; with one time, high is clamped to 0.
    const double position = fraction * static_cast<double>(sorted.size() - 1);
    const auto low = static_cast<std::size_t>(position);
    const std::size_t high = std::min(low + 1, sorted.size() - 1);
    return sorted[low] + (sorted[high] - sorted[low]) * (position - static_cast<double>(low));
}

struct Summary {
    double median;
    double q1;
    double q3;
};

Summary summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {quantile(times, 0.5), quantile(times, 0.25), quantile(times, 0.75)};
}

}  // namespace

void measure_settings(benchmark::internal::Benchmark* benchmark) {
    benchmark->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

DeclarePair::DeclarePair(MeasurePair pair) { pairs().push_back(std::move(pair)); }

void print_pairs() {
    for (const MeasurePair& pair : pairs()) {
        const std::string goal = pair.goal ? std::to_string(*pair.goal) : "";
        std::printf("%s\t%s\t%s\t%s\t%s\n", pair.label.c_str(), pair.measure.c_str(), pair.reference_label.c_str(),
                    pair.reference.c_str(), goal.c_str());
    }
    std::fflush(stdout);
}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // Repetitions also bring aggregate runs such as the mean and median; counting those as
        // times would skew the quartiles.
        if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
        // The key is the function name alone, without the suffixes that the iteration and
        // real-time settings add to the full name, so it matches the names in the pairs.
        times_ms_[run.run_name.function_name].push_back(in_milliseconds(run.GetAdjustedRealTime(), run.time_unit));
    }
}

void RatioReporter::print_table() const {
    for (const MeasurePair& pair : pairs()) {
        const auto measure = times_ms_.find(pair.measure);
        const auto reference = times_ms_.find(pair.reference);
        if (measure == times_ms_.end() || reference == times_ms_.end()) continue;
        const Summary m = summarise(measure->second);
        const Summary r = summarise(reference->second);
        const double ratio = r.median > 0 ? m.median / r.median : 0;
        std::string goal = "-";
        if (pair.goal) {
            char text[48];
            std::snprintf(text, sizeof text, "≤ %.1f× %s", *pair.goal, ratio <= *pair.goal ? "met" : "missed");
            goal = text;
        }
        // The labels name the full sizes; a smoke run says that it measured less.
        const std::string label = smoke_run() ? pair.label + " (smoke size)" : pair.label;
        std::printf("| %s | %.2f ms | %.2f–%.2f | %s | %.2f ms | %.2f–%.2f | %.2f× | %s |\n", label.c_str(),
                    m.median, m.q1, m.q3, pair.reference_label.c_str(), r.median, r.q1, r.q3, ratio, goal.c_str());
    }
    std::fflush(stdout);
}

}  // namespace plumewise::bench
