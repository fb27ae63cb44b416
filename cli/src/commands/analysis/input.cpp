/*
 * Loads the indexed skills and settles the output form before an analysis starts, and writes the
 * finished JSON documents. Failures of the index and of serialisation become CliError here, so the
 * command bodies need no error handling of their own for them.
 */
#include "commands/analysis/input.hpp"

#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::analysis {

std::optional<IndexRows> load_indexed_skills(const core::service::PlumewiseService& service) {
    // Must come first, as the calls below dereference the index.
    if (!service.vector_index()) throw json_boundary::CliError::missing_embedding_provider("analyze");
    IndexRows rows;
    try {
        // ServiceError alone is translated; an exception of another type passes through unchanged.
        rows = service.vector_index()->get_all();
    } catch (const core::ServiceError& error) {
        throw json_boundary::CliError::validation("Failed to get indexed skills: " + std::string(error.what()));
    }
    if (rows.empty()) {
        output::print_line("No skills indexed. Run 'plumewise index rebuild' first.");
        return std::nullopt;
    }
    return rows;
}

std::optional<AnalysisInput> begin_analysis(context::CliContext& context, const common::GlobalScope& scope,
                                            std::optional<output::OutputFormat> format, bool json_flag) {
    const std::shared_ptr<core::service::PlumewiseService> service = context.service(scope.skills_dir, scope.global);
    std::optional<IndexRows> rows = load_indexed_skills(*service);
    if (!rows) return std::nullopt;
    // Only Json is told apart; whichever other format is resolved leads to the text output.
    const bool json = output::resolve_output_format(format, json_flag) == output::OutputFormat::Json;
    return AnalysisInput{.rows = std::move(*rows), .json = json};
}

void print_json_document(const nlohmann::ordered_json& document) {
    std::string text;
    try {
        // Indents by two blanks. The whole text is built before printing, so a failed dump writes
        // no partial document.
        text = document.dump(2);
    } catch (const nlohmann::json::exception& error) {
        throw json_boundary::CliError::validation("Failed to serialize JSON: " + std::string(error.what()));
    }
    output::print_line(text);
}

}  // namespace plumewise::cli::analysis
