/*
 * Turns the arguments the framework has validated into the options records the command bodies
 * take. The three readers share helpers that fetch a value by its declared name, convert it to the
 * record's type and supply a fallback if it is absent. The records also carry the global scope
 * from the invocation and the shared context, so a body needs nothing but its record.
 */
#include "commands/analysis/options.hpp"

namespace plumewise::cli::analysis {

namespace {

// Narrows the parsed double to the float used for similarities. The fallback applies when the
// option has no value, so an explicit 0 is kept as 0.
float threshold_of(const framework::spec::ValidatedArgs& args, float fallback) {
    const std::optional<double> value = common::arg_float(args, "threshold");
    return value ? static_cast<float>(*value) : fallback;
}

// Matched exactly: any other word, "all" among them, reports every severity.
SeverityFilter severity_of(const framework::spec::ValidatedArgs& args) {
    // The comparison is case-sensitive, so "High" is not taken as "high" and ends up as All.
    const std::string word = common::arg_text_or_empty(args, "severity");
    if (word == "medium") return SeverityFilter::Medium;
    if (word == "high") return SeverityFilter::High;
    if (word == "critical") return SeverityFilter::Critical;
    return SeverityFilter::All;
}

// The declarations give the counts a lower bound of 0, so the framework has refused a negative one.
std::uint64_t count_of(const framework::spec::ValidatedArgs& args, std::string_view name, std::uint64_t fallback) {
    const std::optional<std::int64_t> value = common::arg_integer(args, name);
    // The sign check keeps a negative number from becoming a huge unsigned one, for example -1
    // turning into 18446744073709551615. A given 0 is kept and does not trigger the fallback.
    return value && *value >= 0 ? static_cast<std::uint64_t>(*value) : fallback;
}

}  // namespace

// The fallbacks 10 and 0 match the defaults declared in matrix_spec, so a missing value and a
// declared default lead to the same run.
AnalysisMatrixOptions read_analysis_matrix_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return AnalysisMatrixOptions{.scope = common::read_global_scope(input.invocation),
                                 .limit = count_of(args, "limit", 10),
                                 .threshold = threshold_of(args, 0.0F),
                                 .format = common::arg_output_format(args, "format"),
                                 .json = common::arg_flag(args, "json"),
                                 .full = common::arg_flag(args, "full"),
                                 .context = input.context};
}

// Reads no threshold; the two counts are what sets this record apart from the others.
AnalysisClusterOptions read_analysis_cluster_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return AnalysisClusterOptions{.scope = common::read_global_scope(input.invocation),
                                  .num_clusters = count_of(args, "num-clusters", 5),
                                  .min_size = count_of(args, "min-size", 1),
                                  .format = common::arg_output_format(args, "format"),
                                  .json = common::arg_flag(args, "json"),
                                  .context = input.context};
}

// The fallback is written 0.88F to equal the record's own float default exactly.
AnalysisDuplicatesOptions read_analysis_duplicates_options(const common::CommandInput& input) {
    const framework::spec::ValidatedArgs& args = input.args;
    return AnalysisDuplicatesOptions{.scope = common::read_global_scope(input.invocation),
                                     .limit = count_of(args, "limit", 20),
                                     .threshold = threshold_of(args, 0.88F),
                                     .format = common::arg_output_format(args, "format"),
                                     .severity = severity_of(args),
                                     .json = common::arg_flag(args, "json"),
                                     .context = input.context};
}

}  // namespace plumewise::cli::analysis
