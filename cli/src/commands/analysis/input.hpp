#pragma once

// The first steps the analysis commands share: the service, the index read once, the output
// format; and the writing of their JSON documents.

#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

#include "commands/common/command_input.hpp"
#include "plumewise/core/index/vector_index_service.hpp"
#include "plumewise/core/service/plumewise_service.hpp"

namespace plumewise::cli::analysis {

using IndexRows = std::vector<core::index::IndexedSkillRow>;

/// Every row of the service's index in the order the index gives them; none (after printing
/// "No skills indexed. Run 'plumewise index rebuild' first.") when it is empty. Throws CliError
/// MissingEmbeddingProvider without an index and Validation when the rows cannot be read.
std::optional<IndexRows> load_indexed_skills(const core::service::PlumewiseService& service);

/// What an analysis works on once its first steps passed.
struct AnalysisInput {
    IndexRows rows;
    bool json = false;
};

/// The service, the rows, then the output format (whose conflict fails only after the rows were
/// read); none when the index is empty and the command is done.
std::optional<AnalysisInput> begin_analysis(context::CliContext& context, const common::GlobalScope& scope,
                                            std::optional<output::OutputFormat> format, bool json_flag);

/// Writes the document pretty-printed through the line printer. Throws CliError Validation
/// "Failed to serialize JSON: ..." when it cannot be written (text that is not UTF-8).
void print_json_document(const nlohmann::ordered_json& document);

}  // namespace plumewise::cli::analysis
