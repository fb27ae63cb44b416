#pragma once

// What `skill read --meta` and `--tree` print of one installed skill.

#include <string>

#include "plumewise/core/model/skill_definition.hpp"
#include "plumewise/cli/output/output_format.hpp"

namespace plumewise::cli::skill {

/// The record in `format`, as one piece for the line printer: the table followed by an empty
/// line, the one-line grid, the `skills` XML document (texts escaped) or the pretty JSON record.
/// `locked`: the record's version and origin come from the lock; otherwise the table says that its
/// source is the installed folder and how to see the locked origin. Throws CliError Config
/// "Failed to format output: {error}" when the JSON cannot be written.
std::string render_skill_metadata(const core::model::SkillDefinition& skill, output::OutputFormat format,
                                  bool locked = false);

/// The `actual_tree` of `tree` and the `metadata` of `shown`, every object's members in name
/// order. Throws CliError Config "Failed to format read result: {error}".
std::string render_combined_read_json(const core::model::SkillDefinition& shown, const core::model::SkillDefinition& tree);

/// The identifier, then "  - {dependency}" per dependency, or "  (no dependencies)".
void print_dependency_tree(const core::model::SkillDefinition& skill);

}  // namespace plumewise::cli::skill
