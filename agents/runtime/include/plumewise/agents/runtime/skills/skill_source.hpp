#pragma once

// The built-in agent's own skill finder. It reads only the name and description lines of each
// SKILL.md with a plain line scan; the package manager's SKILL.md parser follows other rules.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::agents::runtime::skills {

struct SkillEntry {
    std::string name;
    std::string description;  ///< empty when the frontmatter has none
    std::filesystem::path path;  ///< the SKILL.md file

    friend bool operator==(const SkillEntry&, const SkillEntry&) = default;
};

/// Shared by a run's loop and its read_skill tool.
class SkillSource {
public:
    virtual ~SkillSource() = default;
    /// The skills of `dirs`, in folder order; never fails: problems are logged and skipped.
    virtual std::vector<SkillEntry> load(const std::vector<std::filesystem::path>& dirs) const = 0;
    /// The whole SKILL.md of the first skill named `name`, read now. Throws errors::WendloopError
    /// SkillParseError.
    virtual std::string get(const std::string& name, const std::vector<SkillEntry>& skills) const = 0;
};

/// Skills are the direct subfolders of each skill folder that hold a SKILL.md.
class SkillDirSource : public SkillSource {
public:
    std::vector<SkillEntry> load(const std::vector<std::filesystem::path>& dirs) const override;
    std::string get(const std::string& name, const std::vector<SkillEntry>& skills) const override;
};

/// What a scan found, and the warning of each skill it skipped.
struct SkillScan {
    std::vector<SkillEntry> skills;
    std::vector<std::string> warnings;  ///< "skipping skill at <folder>: <error>"
};
SkillScan scan_skill_dirs(const std::vector<std::filesystem::path>& dirs);

/// The name and description lines of a SKILL.md text. Throws std::runtime_error with
/// "missing frontmatter delimiter '---'" or "missing 'name' field in frontmatter".
struct SkillFrontmatter {
    std::string name;
    std::string description;
};
SkillFrontmatter read_skill_frontmatter(std::string_view text);

}  // namespace plumewise::agents::runtime::skills
