// The bodies of the `analysis` commands. The index and search subsystem is not part of this build
// yet: each body fails as unavailable until it takes the options record.

#include "plumewise/cli/commands/analysis_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

CommandBody analyze_matrix_command(AnalysisMatrixOptions) { return unavailable_body("analysis matrix"); }
CommandBody analyze_cluster_command(AnalysisClusterOptions) { return unavailable_body("analysis cluster"); }
CommandBody analyze_duplicates_command(AnalysisDuplicatesOptions) { return unavailable_body("analysis duplicates"); }

}  // namespace plumewise::cli
