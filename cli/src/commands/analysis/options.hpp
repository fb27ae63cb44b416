/*
 * Defines one plain record per command, the hand-over point between argument reading and the
 * command bodies. The member initialisers repeat the declared defaults, so a record built
 * directly, without the readers, starts with the same values.
 */
#pragma once

// The options records of the `analysis` commands and how their handlers read them.

#include <cstdint>
#include <memory>
#include <optional>

#include "commands/common/command_input.hpp"
#include "plumewise/core/analysis/duplicates.hpp"

namespace plumewise::cli::analysis {

struct AnalysisMatrixOptions {
    common::GlobalScope scope;
    std::uint64_t limit = 10;
    float threshold = 0.0F;
    // Stays empty when no format was given; it is resolved together with `json` in begin_analysis.
    std::optional<output::OutputFormat> format;
    bool json = false;
    // Passed on with the limit to build_similarity_pairs, which decides between all neighbours and
    // the top ones.
    bool full = false;
    // The bodies dereference this without a check, so it must be set before a body runs.
    std::shared_ptr<context::CliContext> context;
};

// Follows the same pattern as the matrix record, with the two counts in place of a limit and
// threshold.
struct AnalysisClusterOptions {
    common::GlobalScope scope;
    std::uint64_t num_clusters = 5;
    std::uint64_t min_size = 1;
    std::optional<output::OutputFormat> format;
    bool json = false;
    std::shared_ptr<context::CliContext> context;
};

using core::analysis::SeverityFilter;

struct AnalysisDuplicatesOptions {
    common::GlobalScope scope;
    std::uint64_t limit = 20;
    float threshold = 0.88F;
    std::optional<output::OutputFormat> format;
    // Combined with the threshold into one similarity floor by the duplicates body.
    SeverityFilter severity = SeverityFilter::All;
    bool json = false;
    std::shared_ptr<context::CliContext> context;
};

// The handlers' reading of the validated arguments.
AnalysisMatrixOptions read_analysis_matrix_options(const common::CommandInput& input);
AnalysisClusterOptions read_analysis_cluster_options(const common::CommandInput& input);
AnalysisDuplicatesOptions read_analysis_duplicates_options(const common::CommandInput& input);

}  // namespace plumewise::cli::analysis
