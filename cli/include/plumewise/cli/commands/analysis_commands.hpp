#pragma once

// The `analysis` group: similarity matrix, clusters and duplicates of the indexed skills. Each
// handler turns the validated arguments and the global options into the body's options record.

#include <cstdint>
#include <memory>
#include <optional>

#include "plumewise/cli/commands/command_input.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli {

struct AnalysisMatrixOptions {
    GlobalScope scope;
    std::int64_t limit = 10;
    float threshold = 0.0F;
    std::optional<OutputFormat> format;
    bool json = false;
    bool full = false;
    std::shared_ptr<CliContext> context;
};

struct AnalysisClusterOptions {
    GlobalScope scope;
    std::int64_t num_clusters = 5;
    std::int64_t min_size = 1;
    std::optional<OutputFormat> format;
    bool json = false;
    std::shared_ptr<CliContext> context;
};

/// The least severity a reported duplicate pair must reach.
enum class SeverityFilter { All, Medium, High, Critical };

struct AnalysisDuplicatesOptions {
    GlobalScope scope;
    std::int64_t limit = 20;
    float threshold = 0.88F;
    std::optional<OutputFormat> format;
    SeverityFilter severity = SeverityFilter::All;
    bool json = false;
    std::shared_ptr<CliContext> context;
};

// The handlers' reading of the validated arguments.
AnalysisMatrixOptions read_analysis_matrix_options(const CommandInput& input);
AnalysisClusterOptions read_analysis_cluster_options(const CommandInput& input);
AnalysisDuplicatesOptions read_analysis_duplicates_options(const CommandInput& input);

// The bodies, one per command; the index and search subsystem is not part of this build yet.
void analyze_matrix_command(const AnalysisMatrixOptions& options);
void analyze_cluster_command(const AnalysisClusterOptions& options);
void analyze_duplicates_command(const AnalysisDuplicatesOptions& options);

/// Registers the three commands under the already declared group `analysis`.
void declare_analysis_commands(framework::AppBuilder& builder, const std::shared_ptr<CliContext>& context);

}  // namespace plumewise::cli
