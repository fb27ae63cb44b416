#pragma once

// The records read from a skill's SKILL.md (YAML frontmatter between two "---" lines, then
// Markdown) and the lenient readers used wherever a skill's descriptive fields are needed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plumewise::core::model {

/// The file name that makes a folder a skill folder.
inline constexpr std::string_view kSkillFileName = "SKILL.md";

/// The frontmatter of one SKILL.md, with its reader parse_skill_md (skill_frontmatter.hpp: it
/// holds JSON values, which most users of this header never touch).
struct SkillFrontmatter;

/// Five optional texts read straight from a frontmatter block.
struct FrontmatterMetadata {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::string> author;

    friend bool operator==(const FrontmatterMetadata&, const FrontmatterMetadata&) = default;
};

/// The outcome of read_frontmatter_metadata: the record, or none with the YAML error when the
/// block was found but did not read.
struct FrontmatterMetadataRead {
    std::optional<FrontmatterMetadata> metadata;
    std::optional<std::string> yaml_error;
};

/// The stricter block finder: the first non-blank line must be "---" and a closing "---" line is
/// required. Never throws.
FrontmatterMetadataRead read_frontmatter_metadata(std::string_view text);

/// What a fetched folder says about its skill, with the folder name standing in for the id.
struct SkillBasics {
    std::string id;
    std::string name;
    std::string description;
    std::string version;

    friend bool operator==(const SkillBasics&, const SkillBasics&) = default;
};

/// Never fails and does not check the id.
SkillBasics skill_metadata_with_defaults(std::string_view text, const std::filesystem::path& folder);

/// True when `folder`/SKILL.md exists and, after following links, is a regular file.
bool is_skill_folder(const std::filesystem::path& folder);

/// The entries whose folder is a skill folder, in their order.
std::vector<std::pair<std::string, std::filesystem::path>> skill_folder_entries(
    const std::vector<std::pair<std::string, std::filesystem::path>>& entries);

/// The lines between the first two lines that read "---" (white space around it allowed),
/// joined by LF; none with fewer than two such lines. Text before the first one is skipped, and
/// a "---" inside a line is text, not a delimiter.
std::optional<std::string> frontmatter_between_delimiter_lines(std::string_view text);

/// A document that opens with a frontmatter block, split at the block's closing line.
struct LeadingFrontmatter {
    std::string frontmatter;  ///< the lines between the two "---" lines, joined by LF
    std::string_view body;    ///< everything after the closing line and its line end
};

/// The block when the first non-blank line reads "---" and a later line closes it, as the
/// stricter block finder reads it; none otherwise. `body` views `text`.
std::optional<LeadingFrontmatter> leading_frontmatter(std::string_view text);

/// The frontmatter lines of a SKILL.md split at LF or CR LF, terminators removed.
std::vector<std::string_view> split_skill_md_lines(std::string_view text);

}  // namespace plumewise::core::model
