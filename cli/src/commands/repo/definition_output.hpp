#pragma once

// How `repo list` and `repo info` print repository definitions: the definition's JSON document
// and the texts of every output format. Each text is complete, for one print.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/cli/output/format_selection.hpp"
#include "plumewise/core/repository_definition/repository_definition.hpp"

namespace plumewise::cli::repo {

/// The pretty text (two-space indentation) of a `repo` command's JSON document. Throws CliError
/// Config "Failed to serialize JSON: {error}", for example for a path that is not UTF-8.
std::string repo_json_text(const nlohmann::ordered_json& document);

/// name, type, priority, the connection's members (a git marketplace's branch and tag null when
/// unset), auth and storage (null when absent), in this order.
nlohmann::ordered_json repository_entry_json(const core::repository::RepositoryDefinition& definition);

/// Empty without credentials, else `prefix`, the credential's type word and `suffix`.
std::string format_auth_suffix(const std::optional<core::repository::RepositoryAuth>& auth, std::string_view prefix,
                               std::string_view suffix);

/// The list in the given order. Throws CliError Config "Failed to serialize JSON: {error}".
std::string render_repository_list(const std::vector<core::repository::RepositoryDefinition>& definitions,
                                   output::OutputFormat format);

/// One definition. Throws CliError Config "Failed to serialize JSON: {error}".
std::string render_repository_info(const core::repository::RepositoryDefinition& definition, output::OutputFormat format);

}  // namespace plumewise::cli::repo
