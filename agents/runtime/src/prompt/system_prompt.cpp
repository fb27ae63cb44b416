/*
 * Assembles the system prompt from up to four parts in a fixed order: persona prompt, standard
 * prompt, instructions file and skill list, separated by blank lines. Only the standard prompt is
 * added unconditionally. An instructions file that is set but cannot be read, or is not valid
 * UTF-8, aborts the build with an exception instead of being left out.
 */
#include "plumewise/agents/runtime/prompt/system_prompt.hpp"

#include "plumewise/agents/runtime/errors/wendloop_error.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::prompt {

namespace {

std::string read_instructions(const std::filesystem::path& path) {
    std::string text;
    try {
        text = foundation::files::read_file(path);
    } catch (const std::filesystem::filesystem_error& error) {
        throw errors::WendloopError::agents_md_read(error.code().message());
    }
    if (!foundation::text::is_valid_utf8(text)) {
        throw errors::WendloopError::agents_md_read("stream did not contain valid UTF-8");
    }
    return text;
}

std::string skills_block(const std::vector<skills::SkillEntry>& skills) {
    std::vector<std::string> lines = {
        "## Available Skills", "",
        "Use the `read_skill` tool with one of the following names to load a skill's instructions:", ""};
    // A skill `fmt` with the description "Formats code" becomes the line "- `fmt`: Formats code".
    for (const skills::SkillEntry& skill : skills) lines.push_back("- `" + skill.name + "`: " + skill.description);
    return foundation::text::join(lines, "\n");
}

}  // namespace

std::string build_system_prompt(const config::AgentConfig& config, const std::vector<skills::SkillEntry>& skills) {
    std::vector<std::string> parts;
    // Skipping an empty persona prompt keeps the result from starting with a bare separator.
    if (config.persona && !config.persona->prompt.empty()) parts.push_back(config.persona->prompt);
    parts.emplace_back(kStandardPrompt);
    if (config.instructions_file) parts.push_back(read_instructions(*config.instructions_file));
    if (!skills.empty()) parts.push_back(skills_block(skills));
    return foundation::text::join(parts, "\n\n");
}

}  // namespace plumewise::agents::runtime::prompt
