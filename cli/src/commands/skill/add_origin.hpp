#pragma once

// The origin step of `skill add`: SOURCE, its kind and the explicit flags (--source-type,
// --repository, --branch, --tag, --editable, --offline) become the Origin to install. Nothing is
// written here.

#include "commands/skill/options.hpp"
#include "plumewise/core/model/origin.hpp"
#include "plumewise/core/origin_infer/add_source_kind.hpp"

namespace plumewise::cli {
class CliContext;
}  // namespace plumewise::cli

namespace plumewise::cli::skill {

/// With --source-type, or with --repository on a skill identifier, resolve_origin_repository.
/// Otherwise the core inference on SOURCE (the repositories of the context's service, --offline),
/// then: --repository names the repository of a repository origin; --branch, or --tag on a default
/// ref, sets a git origin's ref; a local path is resolved on the file system (links included) and
/// takes --editable. Throws CliError: Service for the inference's errors; Validation
/// "--repository is only valid when SOURCE is a skill ID"; Config "No repositories are configured
/// for this project" and "Repository '{name}' is not configured"; InvalidSource "Failed to
/// resolve absolute path for '{path}': {error}".
core::model::Origin infer_add_origin(const SkillAddOptions& options, const core::origin_infer::AddSourceKind& kind,
                              CliContext& context);

/// The origin the source kind names, without consulting any cached index or refreshing anything.
/// A skill identifier is validated as scope and name and taken from --repository, else from the
/// default repository of the configured ones. Throws CliError: InvalidSource for a git URL that
/// does not parse and a local path that cannot be resolved; Config "Invalid registry scope
/// '{scope}': {error}", "Invalid registry skill id '{name}': {error}", "Invalid version
/// constraint: {error}", "No default repository configured. Use 'plumewise repo add' to add a
/// repository.", "Repository '{name}' is not configured", and the repository readers' errors.
core::model::Origin resolve_origin_repository(const core::origin_infer::AddSourceKind& kind, const SkillAddOptions& options);

}  // namespace plumewise::cli::skill
