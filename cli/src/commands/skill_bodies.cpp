/*
 * Each command body here builds the shared unavailable body under its own command name and runs it
 * at once, so the call throws.
 */
#include "plumewise/cli/commands/skill_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

void skill_update_command(const SkillUpdateOptions&) { unavailable_body("skill update")(); }
void skill_remove_main_body(const SkillRemoveOptions&) { unavailable_body("skill remove")(); }

}  // namespace plumewise::cli
