#pragma once

// The `analysis` group: similarity matrix, clusters and duplicates of the indexed skills. Each
// handler turns the validated arguments and the global options into the body's options record.

#include <memory>

#include "commands/analysis/options.hpp"
#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::cli::analysis {

// The bodies, one per command, each in its own file.
void analyze_matrix_command(const AnalysisMatrixOptions& options);
void analyze_cluster_command(const AnalysisClusterOptions& options);
void analyze_duplicates_command(const AnalysisDuplicatesOptions& options);

/// Registers the three commands under the already declared group `analysis`.
void declare_commands(framework::app::AppBuilder& builder, const std::shared_ptr<context::CliContext>& context);

}  // namespace plumewise::cli::analysis

