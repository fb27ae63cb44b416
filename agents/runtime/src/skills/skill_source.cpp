/*
 * Finds skills on disk and reads their text. A scan looks in each direct subdirectory for a
 * SKILL.md, takes name and description from the block that a '---' line opens at its top, and
 * turns a file it cannot use into a warning instead of stopping. Loading logs these warnings and
 * returns the entries. A later get looks a name up in the caller's list and reads the file afresh,
 * so it returns the whole current text, frontmatter included.
 */
#include "plumewise/agents/runtime/skills/skill_source.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "plumewise/agents/runtime/errors/wendloop_error.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::runtime::skills {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "plumewise_agents::skills";
constexpr std::string_view kDelimiter = "---";

/// SKILL.md as UTF-8 text; throws std::runtime_error "failed to read: ...".
std::string read_skill_text(const fs::path& path) {
    std::string text;
    try {
        text = foundation::files::read_file(path);
    } catch (const fs::filesystem_error& error) {
        throw std::runtime_error("failed to read: " + error.code().message());
    }
    if (!foundation::text::is_valid_utf8(text)) throw std::runtime_error("failed to read: stream did not contain valid UTF-8");
    return text;
}

/// The next line of `text` from `pos`, without its line feed and a carriage return before it.
std::string_view next_line(std::string_view text, std::size_t& pos) {
    // Without a further line feed, find returns npos and min picks the end of the text. pos must
    // not exceed text.size(), or substr throws.
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    // After a last line without a line feed, pos becomes size + 1, which ends the caller's loop:
    // for the three characters a, line feed, b it goes 0, 2, 4.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::optional<std::string> value_after(std::string_view line, std::string_view key) {
    // The key must stand at the very start of the line, so an indented one is not matched. "name:
    // lint " gives "lint".
    if (!line.starts_with(key)) return std::nullopt;
    return std::string(foundation::text::trim_unicode_white_space(line.substr(key.size())));
}

void scan_dir(const fs::path& dir, SkillScan& scan) {
    std::error_code error;
    // The error_code forms do not throw, so a missing or unreadable directory just ends the loop
    // and keeps the skills found so far.
    for (fs::directory_iterator entry(dir, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code entry_error;
        const fs::path skill_md = entry->path() / "SKILL.md";
        if (!entry->is_directory(entry_error) || !fs::exists(skill_md, entry_error)) continue;
        try {
            SkillFrontmatter frontmatter = read_skill_frontmatter(read_skill_text(skill_md));
            scan.skills.push_back({std::move(frontmatter.name), std::move(frontmatter.description), skill_md});
        } catch (const std::runtime_error& failure) {
            const errors::WendloopError skipped = errors::WendloopError::skill_parse_error(skill_md.string(), failure.what());
            scan.warnings.push_back("skipping skill at " + entry->path().string() + ": " + skipped.what());
        }
    }
}

}  // namespace

SkillFrontmatter read_skill_frontmatter(std::string_view text) {
    std::size_t pos = 0;
    if (next_line(text, pos) != kDelimiter) throw std::runtime_error("missing frontmatter delimiter '---'");
    std::optional<std::string> name;
    std::string description;
    // Stops at the closing delimiter, so the body is not searched for keys, or at the end of the
    // text when there is none. A repeated key overrides the earlier value.
    while (pos <= text.size()) {
        const std::string_view line = next_line(text, pos);
        if (line == kDelimiter) break;
        if (std::optional<std::string> value = value_after(line, "name:")) {
            name = std::move(value);
        } else if (std::optional<std::string> value = value_after(line, "description:")) {
            description = std::move(*value);
        }
    }
    // Tests for the key, not its value: "name:" alone passes with an empty name. A missing
    // description stays empty.
    if (!name) throw std::runtime_error("missing 'name' field in frontmatter");
    return {std::move(*name), std::move(description)};
}

SkillScan scan_skill_dirs(const std::vector<fs::path>& dirs) {
    SkillScan scan;
    for (const fs::path& dir : dirs) scan_dir(dir, scan);
    return scan;
}

std::vector<SkillEntry> SkillDirSource::load(const std::vector<fs::path>& dirs) const {
    SkillScan scan = scan_skill_dirs(dirs);
    for (const std::string& warning : scan.warnings) core::logging::warn(kLogTarget, warning);
    // A member of a local is not moved implicitly on return, so without std::move the list would
    // be copied.
    return std::move(scan.skills);
}

std::string SkillDirSource::get(const std::string& name, const std::vector<SkillEntry>& skills) const {
    // Names are not made unique by the scan, so the first match wins, which favours directories
    // listed earlier.
    const auto found = std::find_if(skills.begin(), skills.end(), [&](const SkillEntry& skill) { return skill.name == name; });
    if (found == skills.end()) throw errors::WendloopError::skill_parse_error(name, "skill not found");
    try {
        return read_skill_text(found->path);
    } catch (const std::runtime_error& failure) {
        throw errors::WendloopError::skill_parse_error(name, failure.what());
    }
}

}  // namespace plumewise::agents::runtime::skills
