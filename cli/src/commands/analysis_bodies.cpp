// The bodies of the `analysis` commands. The index and search subsystem is not part of this build
// yet: each body fails as unavailable until it takes the options record.

#include "plumewise/cli/commands/analysis_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

void analyze_matrix_command(const AnalysisMatrixOptions&) { unavailable_body("analysis matrix")(); }
void analyze_cluster_command(const AnalysisClusterOptions&) { unavailable_body("analysis cluster")(); }
void analyze_duplicates_command(const AnalysisDuplicatesOptions&) { unavailable_body("analysis duplicates")(); }

}  // namespace plumewise::cli
