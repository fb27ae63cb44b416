#pragma once

// The JSON result of `project install`: the lifecycle document's sibling without `resolution` and
// `indexing`, written in declaration order on one line.

#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/project_apply/lifecycle_target.hpp"

namespace plumewise::cli::output {

/// The lifecycle target, written in declaration order.
using InstallJsonTarget = core::project_apply::LifecycleTarget;

struct InstallJsonResult {
    std::string scope = "project";
    std::string outcome;
    bool dry_run = false;
    std::vector<InstallJsonTarget> targets;
    std::vector<std::string> diagnostics;

    /// The record a failed install prints before it fails: outcome "blocked", no targets, the
    /// error's display text as the one diagnostic.
    static InstallJsonResult blocked(bool global, bool dry_run, std::string error_text);
};

/// The compact text, members in declaration order. Throws nlohmann::json's errors.
std::string render_install_result(const InstallJsonResult& result);

/// Prints the result as one line; a rendering failure is CliError Config "Failed to serialize
/// install result: {error}".
void print_install_result(const InstallJsonResult& result);

}  // namespace plumewise::cli::output
