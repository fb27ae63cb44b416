#pragma once

// What `repo skills` checks of its scope filter and how it prints a registry's search answer or
// a catalogue's records in every output format.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/repository/client/registry_search.hpp"
#include "plumewise/core/service/metadata_service.hpp"

namespace plumewise::cli::repo {

using core::repository::SkillSummary;

/// Why the scope filter is refused (empty, a path separator or "..", a character that is not a
/// letter or digit of any script, "-" or "_"), or none.
std::optional<std::string> registry_scope_problem(std::string_view scope);

/// The description as the table shows it: whole up to 50 bytes, else its first 47 bytes (never
/// cutting a character) and "...".
std::string registry_description_cell(std::string_view description);

/// An empty line, the header line, its dashes, one line per record and an empty line; the fourth
/// column reads "Version" when every version was asked for.
std::string render_summary_table(const std::vector<SkillSummary>& summaries, bool all_versions);
/// "- {scope}/{name} ({latest_version})" per record.
std::string render_summary_grid(const std::vector<SkillSummary>& summaries);
/// The `skills` document, free texts escaped, ending in a newline.
std::string render_summary_xml(const std::vector<SkillSummary>& summaries);
/// The records in field order; `published_at` null when absent, `versions` only when sent.
nlohmann::ordered_json summaries_json(const std::vector<SkillSummary>& summaries);

/// "{id} {version} {name}" per record.
std::vector<std::string> catalogue_lines(const std::vector<core::service::SkillMetadata>& skills);
/// The declaration, `<skills>`, one `<skill id=... version=... />` per record and `</skills>`.
std::vector<std::string> catalogue_xml_lines(const std::vector<core::service::SkillMetadata>& skills);
nlohmann::ordered_json catalogue_json(const std::vector<core::service::SkillMetadata>& skills);

}  // namespace plumewise::cli::repo
