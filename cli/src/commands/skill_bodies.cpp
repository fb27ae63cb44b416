#include "plumewise/cli/commands/skill_commands.hpp"
#include "plumewise/cli/commands/unavailable_body.hpp"

namespace plumewise::cli {

void skill_list_main_body(const SkillListOptions&) { unavailable_body("skill list")(); }
void skill_read_command(const SkillReadOptions&) { unavailable_body("skill read")(); }

}  // namespace plumewise::cli
