/*
 * Runs a skill search from the command line, either in the local skills or in remote catalogs. The
 * command checks the options, then takes one of two paths: resolved file contexts printed as JSON,
 * or a search whose results are rendered in the chosen format. Local and remote searches return
 * the same outcome type, so a single piece of code prints the results and then fails the command
 * if some repositories could not be searched. Errors of the search and of JSON writing are turned
 * into CliError on the way.
 */
#include <nlohmann/json.hpp>

#include "commands/skill/declarations.hpp"
#include "commands/skill/search_output.hpp"
#include "plumewise/cli/context/cli_context.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/cli/output/output_format.hpp"
#include "plumewise/core/search/context_resolver.hpp"
#include "plumewise/core/search/local_search.hpp"
#include "plumewise/core/search/remote_search.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::cli::skill {

namespace {

using core::search::ContentMode;
using core::search::EmbeddingMode;

// The message in check_search_options spells out this number, so the two must change together.
constexpr std::uint64_t kMaxLimit = 1000;

// Compares exactly, so "True" is refused, while parse_content_mode ignores case.
bool is_embedding_word(std::string_view value) { return value == "true" || value == "false" || value == "auto"; }

ContentMode parse_content_mode(std::string_view value) {
    // Lowercased first, so "FULL" is accepted; an unknown word also appears lowercased in the
    // message, "Fast" as 'fast'.
    const std::string word = foundation::text::to_lower_unicode(value);
    if (word == "none") return ContentMode::None;
    if (word == "preview") return ContentMode::Preview;
    if (word == "full") return ContentMode::Full;
    throw json_boundary::CliError::config("Invalid --content value '" + word + "': must be none, preview, or full");
}

// The checks run in this order, so the first broken rule is the one reported.
void check_search_options(const SkillSearchOptions& options) {
    // A query of nothing but white space counts as empty. Trimming serves this test alone; the
    // search receives the query as typed.
    if (foundation::text::trim_unicode_white_space(options.query).empty()) {
        throw json_boundary::CliError::config("Search query must not be empty");
    }
    // Both ends are allowed: 1 and 1000 pass, 0 and 1001 do not.
    if (options.limit < 1 || options.limit > kMaxLimit) throw json_boundary::CliError::config("--limit must be between 1 and 1000");
    if (options.local && options.remote) throw json_boundary::CliError::config("--local and --remote cannot be used together");
    if (options.repository && options.local) {
        throw json_boundary::CliError::config("--repository is only valid for remote search; omit --local or --repository");
    }
    if (options.json && options.format) {
        throw json_boundary::CliError::config("--json and --format cannot be used together; use one output selector");
    }
    // The options that need --local are tested before their values, so a bad --embedding word
    // without --local is reported as a missing --local.
    if (options.embedding && !options.local) {
        throw json_boundary::CliError::config("--embedding requires --local; remote search does not use embeddings");
    }
    if (options.paths && !options.local) {
        throw json_boundary::CliError::config("--paths requires --local; use 'plumewise skill search --local --paths <query>'");
    }
    if (options.content && !options.local) {
        throw json_boundary::CliError::config(
            "--content is only valid with --local. Use 'plumewise skill search --local --paths --content <mode> "
            "<query>'.");
    }
    if (options.embedding && !is_embedding_word(*options.embedding)) {
        throw json_boundary::CliError::config("Invalid --embedding value '" + *options.embedding +
                                              "': must be true, false, or auto");
    }
    // Called for its exception; the mode is parsed again in print_resolved_paths, which can then
    // rely on a valid word.
    if (options.content) parse_content_mode(*options.content);
    if (options.content && !options.paths) {
        throw json_boundary::CliError::config("--content requires --paths so returned content has a resolved file context.");
    }
}

// The failure text is joined directly to the error, so it must bring its own ": ". The dump throws
// when a string, such as a description from a catalog, is not valid UTF-8.
std::string dumped(const nlohmann::ordered_json& document, std::string_view failure) {
    try {
        return document.dump(2);
    } catch (const nlohmann::json::exception& error) {
        throw json_boundary::CliError::validation(std::string(failure) + error.what());
    }
}

void print_resolved_paths(const core::service::PlumewiseService& service, const SkillSearchOptions& options) {
    // The scope is fixed to local because the option check lets --paths through only with --local.
    // Without --content no file content is asked for.
    const core::search::ResolveContextRequest request{
        .prompt = options.query,
        .limit = options.limit,
        .scope = core::search::ContextScope::Local,
        .include_content = options.content ? parse_content_mode(*options.content) : ContentMode::None,
        .resolve_paths = true};
    const core::search::ResolveContextResponse response = core::search::ContextResolver(service).resolve(request);
    output::print_line(dumped(core::search::to_json(response), "Failed to serialize results to JSON: "));
}

output::OutputFormat chosen_format(const SkillSearchOptions& options) {
    // No conflict to settle here: --json together with --format was already refused.
    if (options.json) return output::OutputFormat::Json;
    const std::string text = options.format.value_or("table");
    if (const std::optional<output::OutputFormat> format = output::output_format_from_str(text)) return *format;
    throw json_boundary::CliError::config("Invalid format '" + text + "'. Supported formats: table, json, grid, xml");
}

EmbeddingMode embedding_mode(const std::optional<std::string>& word) {
    // Comparing an empty optional with a word gives false, so a missing option falls through to
    // Auto, just like "auto".
    if (word == "true") return EmbeddingMode::Required;
    if (word == "false") return EmbeddingMode::Disabled;
    return EmbeddingMode::Auto;
}

// A local search in a project without embedding settings: an explicit demand for embeddings
// fails, an explicit "auto" says that the text search stands in.
void check_embedding_settings(const core::service::PlumewiseService& service, const SkillSearchOptions& options) {
    // Applies to local searches without an embedding configuration. A missing option and "false"
    // both pass silently, as neither asks for embeddings.
    if (!options.local || service.config().embedding) return;
    if (options.embedding == "true") {
        throw json_boundary::CliError::missing_embedding_provider("skill search --local --embedding true");
    }
    // The search still runs after this remark; only the demand for "true" above stops it.
    if (options.embedding == "auto") {
        output::print_remark_line(output::format_warning_line("Semantic search requires an embedding provider; falling back to text search"));
    }
}

core::search::RemoteSearchOutcome run_search(const core::service::PlumewiseService& service, const SkillSearchOptions& options) {
    try {
        if (options.local) {
            // Wrapped in the remote outcome type with no failures, so the incomplete-result
            // handling in the command can never be triggered by a local search.
            return {.results = core::search::search_local(service, options.query, options.limit,
                                                          embedding_mode(options.embedding)),
                    .failures = {}};
        }
        return core::search::search_remote_catalogs(service, options.query, options.repository, options.limit);
    } catch (const core::SearchError& error) {
        // Gives search errors their own CliError kind; other exceptions pass through unchanged.
        throw json_boundary::CliError::search(error);
    }
}

std::string rendered(const std::vector<SearchResultItem>& items, output::OutputFormat format, std::string_view query) {
    switch (format) {
        case output::OutputFormat::Table:
            return render_search_table(items, query);
        case output::OutputFormat::Grid:
            return render_search_grid(items, query);
        case output::OutputFormat::Xml:
            return render_search_xml(items);
        case output::OutputFormat::Json:
            // JSON is written below the switch, where dumped turns a failed dump into a validation
            // error.
            break;
    }
    return dumped(search_items_json(items), "Failed to serialize to JSON: ");
}

}  // namespace

void skill_search_command(const SkillSearchOptions& options) {
    // Opened ahead of the option check, so a failure to open the service is reported before a
    // mistake in the options.
    const std::shared_ptr<core::service::PlumewiseService> service =
        options.context->service(options.scope.skills_dir, options.scope.global);
    check_search_options(options);
    // This mode has its own JSON shape and ends here; the format and the embedding check below
    // belong to the ordinary search.
    if (options.paths) {
        print_resolved_paths(*service, options);
        return;
    }

    // Read before the search, so an unknown format fails at once instead of after a remote round
    // trip.
    const output::OutputFormat format = chosen_format(options);
    check_embedding_settings(*service, options);
    const core::search::RemoteSearchOutcome outcome = run_search(*service, options);

    // An incomplete JSON result has a different shape: an object with the failures beside the
    // results, not the bare array. It is printed first and the command fails afterwards, so a
    // caller gets both the results and the error.
    if (format == output::OutputFormat::Json && !outcome.failures.empty()) {
        std::string document;
        try {
            document = partial_search_json(outcome).dump(2);
        } catch (const nlohmann::json::exception& error) {
            throw json_boundary::CliError::validation(std::string("Failed to serialize partial search result: ") + error.what());
        }
        output::print_line(document);
        // The short message is enough because the document just printed lists the failures; the
        // other formats put them into the error text.
        throw json_boundary::CliError::search(core::SearchError::repository("Search results are incomplete"));
    }
    output::print_line(rendered(outcome.results, format, options.query));
    // Just the two formats meant for reading get these lines. JSON carries the command as a field
    // of each item, and extra lines would break an XML document.
    if (format == output::OutputFormat::Table || format == output::OutputFormat::Grid) {
        for (const std::string& line : install_lines(outcome.results)) output::print_line(line);
    }
    // Comes after the printing, so the results that were found are shown before the command fails.
    if (!outcome.failures.empty()) {
        throw json_boundary::CliError::search(
            core::SearchError::repository("Search results are incomplete: " + core::search::joined_failures(outcome.failures)));
    }
}

}  // namespace plumewise::cli::skill
