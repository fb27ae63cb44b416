/*
 * Reads the eval table of a project manifest and turns it into an EvalConfig with paths resolved
 * against the project root. eval_table does the reading and parsing, and config_of does the
 * conversion. load_eval_config adds range checks and a look for the prompts file, while
 * read_eval_config_unchecked returns the same conversion without them. Failures surface as
 * EvalConfigError, whose kind tells the stages apart.
 */
#include "plumewise/agents/evals/settings/eval_settings.hpp"

#include <fmt/format.h>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/foundation/files/read_file.hpp"

namespace plumewise::agents::evals::settings {

namespace {

namespace fs = std::filesystem;
using Kind = EvalConfigError::Kind;

// The error text in load_eval_config spells out 1000 on its own, so a new limit has to be entered
// in both places.
constexpr std::uint32_t kMaxTrials = 1000;

// With the root "/proj", "cases.csv" becomes "/proj/cases.csv", while "/data/cases.csv" stays as
// it is.
fs::path from_root(const fs::path& path, const fs::path& root) { return path.is_absolute() ? path : root / path; }

core::manifest::EvalConfigToml eval_table(const fs::path& manifest_path) {
    std::string text;
    try {
        text = foundation::files::read_file(manifest_path);
    } catch (const fs::filesystem_error& error) {
        throw EvalConfigError(Kind::ReadFailed, "Failed to read config file: " + error.code().message());
    }
    core::manifest::ProjectManifest manifest;
    try {
        manifest = core::manifest::parse_project_manifest(text);
    } catch (const core::ServiceError& error) {
        throw EvalConfigError(Kind::ParseFailed, "Failed to parse config file: " + error.detail());
    }
    // Each level of the table can be absent, and the tests run from the outside in so that none
    // looks into a missing one. Any gap gives the same Missing error.
    if (!manifest.tool || !manifest.tool->plumewise || !manifest.tool->plumewise->eval) {
        throw EvalConfigError(Kind::Missing, "EVAL_CONFIG_MISSING: Eval configuration not found");
    }
    return *manifest.tool->plumewise->eval;
}

EvalConfig config_of(const core::manifest::EvalConfigToml& table, const fs::path& project_root) {
    // Designated initializers must follow the order in which EvalConfig declares its members.
    EvalConfig config{.prompts_path = from_root(table.prompts, project_root),
                      .project_root = project_root,
                      .parallel = table.parallel,
                      .timeout_seconds = table.timeout_seconds,
                      .pass_threshold = table.pass_threshold,
                      .trials_per_case = table.trials_per_case,
                      .fail_on_missing_agent = table.fail_on_missing_agent};
    // Without a checks entry, checks_path keeps the default that EvalConfig gives it.
    if (table.checks) config.checks_path = from_root(*table.checks, project_root);
    return config;
}

}  // namespace

EvalConfig load_eval_config(const fs::path& manifest_path, const fs::path& project_root) {
    const core::manifest::EvalConfigToml table = eval_table(manifest_path);
    // Both ends are allowed: 1 and 1000 pass, 0 and 1001 do not.
    if (table.trials_per_case < 1 || table.trials_per_case > kMaxTrials) {
        throw EvalConfigError(Kind::InvalidTrials,
                              fmt::format("EVAL_INVALID_TRIALS_CONFIG: trials_per_case must be in range [1, 1000], got {}",
                                          table.trials_per_case));
    }
    // Written so that a threshold that is not a number fails too.
    if (!(table.pass_threshold >= 0.0 && table.pass_threshold <= 1.0)) {
        throw EvalConfigError(Kind::InvalidThreshold,
                              fmt::format("EVAL_INVALID_THRESHOLD: pass_threshold must be in range [0.0, 1.0], got {}",
                                          table.pass_threshold));
    }
    EvalConfig config = config_of(table, project_root);
    std::error_code error;
    // The error_code form returns false instead of throwing when the path cannot be examined, so
    // that case is also reported as PromptsNotFound.
    if (!fs::exists(config.prompts_path, error)) {
        throw EvalConfigError(Kind::PromptsNotFound,
                              "EVAL_PROMPTS_NOT_FOUND: Prompts CSV not found: " + config.prompts_path.string());
    }
    return config;
}

// Can still throw for a manifest that is unreadable, malformed or has no eval table; only the
// checks on values and on the prompts file are left out.
EvalConfig read_eval_config_unchecked(const fs::path& manifest_path, const fs::path& project_root) {
    return config_of(eval_table(manifest_path), project_root);
}

}  // namespace plumewise::agents::evals::settings
