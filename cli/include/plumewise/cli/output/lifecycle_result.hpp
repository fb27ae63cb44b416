#pragma once

// The one JSON document a lifecycle command (`skill add`, `skill update`, `skill remove`,
// `bundle update`, ...) prints in JSON mode: built from the command's records, members in byte
// order at every level, pretty with two-space indentation, handed to the line printer as one
// piece.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/core/project_apply/lifecycle_target.hpp"

namespace plumewise::cli::output {

/// The outcome of the reindex that follows a change.
struct LifecycleIndexResult {
    std::string outcome;  ///< "succeeded", "failed" or "skipped"
    std::uint64_t count = 0;
    std::optional<std::string> diagnostic;

    /// A preview never indexes.
    static LifecycleIndexResult preview_skipped();
    static LifecycleIndexResult skipped(std::string diagnostic);
    /// Always all three members; `diagnostic` null when absent.
    nlohmann::json to_json() const;

    friend bool operator==(const LifecycleIndexResult&, const LifecycleIndexResult&) = default;
};

/// One skill (or bundle) the document reports on.
using LifecycleTarget = core::project_apply::LifecycleTarget;

/// The whole document. `refreshed_repositories` absent leaves out `resolution`; `with_indexing`
/// false leaves out `indexing` (absent `indexing` with it true is written as null).
struct LifecycleDocument {
    std::string scope = "project";
    std::string outcome;
    bool dry_run = false;
    std::vector<LifecycleTarget> targets;
    std::vector<std::string> diagnostics;
    std::optional<std::vector<std::string>> refreshed_repositories;
    bool with_indexing = true;
    std::optional<LifecycleIndexResult> indexing;
};

/// A project document about the one `target`, with no `resolution` and empty `diagnostics`;
/// its outcome is the target's.
LifecycleDocument single_target_document(LifecycleTarget target, bool dry_run);

/// "changed" when any target is "changed", else "unchanged" (also without targets).
std::string outcome_of_targets(const std::vector<LifecycleTarget>& targets);

/// The document as sorted, pretty JSON without a final line end. Throws nlohmann::json's errors
/// (a text that is not UTF-8).
std::string render_lifecycle_document(const LifecycleDocument& document);

/// Renders and prints the document; a rendering failure is CliError Config `failure_prefix`
/// followed by the renderer's error, with nothing printed.
void print_lifecycle_document(const LifecycleDocument& document, std::string_view failure_prefix);

/// What `bundle update` hands over for its document.
struct BundleUpdateResult {
    std::string id;
    std::string current_revision;
    std::string target_revision;
    std::vector<std::string> changes;
    std::vector<std::string> retained;
};

/// The `bundle update` document: one target, no `resolution`, empty `diagnostics`.
void print_bundle_update_result(const BundleUpdateResult& result, bool dry_run, const LifecycleIndexResult& indexing);

}  // namespace plumewise::cli::output
