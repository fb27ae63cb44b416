/*
 * Builds and prints the JSON document that removals and bundle updates report with. Callers fill a
 * LifecycleDocument, which is rendered to indented JSON with sorted keys and handed to print_line
 * as one string. An unset revision or diagnostic is written as null, while the resolution and
 * indexing sections are left out unless the document asks for them. The bundle update path starts
 * from a single-target document and adds its indexing result before printing.
 */
#include "plumewise/cli/output/lifecycle_result.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/cli/output/line_printer.hpp"

namespace plumewise::cli::output {

namespace {

using Json = nlohmann::json;

// An unset value becomes an explicit null, so the key stays present in the output.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json target_json(const LifecycleTarget& target) {
    // nlohmann::json stores object keys sorted, so the order written here does not affect the
    // output.
    return Json{{"changes", target.changes},
                {"current_revision", optional_text(target.current_revision)},
                {"id", target.id},
                {"outcome", target.outcome},
                {"retained", target.retained},
                {"target_revision", optional_text(target.target_revision)}};
}

}  // namespace

LifecycleIndexResult LifecycleIndexResult::preview_skipped() {
    return skipped("preview only; indexing was not attempted");
}

LifecycleIndexResult LifecycleIndexResult::skipped(std::string diagnostic) {
    return LifecycleIndexResult{.outcome = "skipped", .count = 0, .diagnostic = std::move(diagnostic)};
}

nlohmann::json LifecycleIndexResult::to_json() const {
    return Json{{"count", count}, {"diagnostic", optional_text(diagnostic)}, {"outcome", outcome}};
}

std::string outcome_of_targets(const std::vector<LifecycleTarget>& targets) {
    // Only the exact outcome "changed" counts: an empty list, or one holding just other outcomes
    // such as "blocked", gives "unchanged".
    const bool any_changed = std::any_of(targets.begin(), targets.end(),
                                         [](const LifecycleTarget& target) { return target.outcome == "changed"; });
    return any_changed ? "changed" : "unchanged";
}

std::string render_lifecycle_document(const LifecycleDocument& document) {
    Json targets = Json::array();
    for (const LifecycleTarget& target : document.targets) targets.push_back(target_json(target));
    Json value{{"diagnostics", document.diagnostics},
               {"dry_run", document.dry_run},
               {"outcome", document.outcome},
               {"scope", document.scope},
               {"targets", std::move(targets)}};
    // A set but empty list still produces the section, with source "cached"; nullopt drops it
    // altogether.
    if (document.refreshed_repositories) {
        const std::vector<std::string>& refreshed = *document.refreshed_repositories;
        value["resolution"] = Json{{"refreshed_repositories", refreshed},
                                   {"source", refreshed.empty() ? "cached" : "refreshed"}};
    }
    // Three states: no key when with_indexing is false, null when indexing is expected but has no
    // result, and the result object otherwise.
    if (document.with_indexing) value["indexing"] = document.indexing ? document.indexing->to_json() : Json(nullptr);
    return value.dump(2);
}

void print_lifecycle_document(const LifecycleDocument& document, std::string_view failure_prefix) {
    std::string text;
    try {
        text = render_lifecycle_document(document);
    } catch (const Json::exception& error) {
        // The prefix names the operation in the error, since removals and bundle updates share
        // this function.
        throw json_boundary::CliError::config(std::string(failure_prefix) + error.what());
    }
    print_line(text);
}

LifecycleDocument single_target_document(LifecycleTarget target, bool dry_run) {
    // Copied before target is moved into the list below, which would leave its outcome
    // unspecified.
    std::string outcome = target.outcome;
    return LifecycleDocument{.scope = "project",
                             .outcome = std::move(outcome),
                             .dry_run = dry_run,
                             .targets = {std::move(target)},
                             .diagnostics = {},
                             .refreshed_repositories = std::nullopt,
                             .with_indexing = true,
                             .indexing = std::nullopt};
}

void print_bundle_update_result(const BundleUpdateResult& result, bool dry_run, const LifecycleIndexResult& indexing) {
    LifecycleDocument document = single_target_document(LifecycleTarget{.id = result.id,
                                                                        .outcome = result.changes.empty() ? "unchanged"
                                                                                                          : "changed",
                                                                        .current_revision = result.current_revision,
                                                                        .target_revision = result.target_revision,
                                                                        .changes = result.changes,
                                                                        .retained = result.retained},
                                                        dry_run);
    // single_target_document leaves indexing unset, which would print as null.
    document.indexing = indexing;
    print_lifecycle_document(document, "Failed to serialize bundle update: ");
}

}  // namespace plumewise::cli::output
