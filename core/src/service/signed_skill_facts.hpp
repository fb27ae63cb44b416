#pragma once

// What the registration takes from a skill's SKILL.md (and a skill-level skill-project.toml),
// kept in the installed skills' signature record beside the folders' digests: while both files
// keep the stat signatures they had when they were read, the facts are taken from the record
// instead of parsing the front matter again. A file written since, or too close to that moment
// to tell, is read again; so is one whose record entry is missing or unreadable.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/model/tree_signatures.hpp"

namespace plumewise::core::service {

struct SkillFileFacts {
    std::string name;
    std::string description;
    std::string version;
    std::optional<std::string> author;
    std::optional<std::vector<std::string>> dependencies;

    friend bool operator==(const SkillFileFacts&, const SkillFileFacts&) = default;
};

/// The facts of `skill_file`: the record's while its signatures hold, else what `read` returns,
/// recorded with the signatures taken just before it ran. A failure of `read` propagates and
/// records nothing; without a record `read` alone decides. With `listed`, the listing of the
/// skill's folder that the scan took a moment before, the stats it holds stand for new ones.
SkillFileFacts signed_skill_facts(model::SignatureRecord* record, const std::filesystem::path& skill_file,
                                  const std::function<SkillFileFacts()>& read,
                                  const model::ListedFolder* listed = nullptr);

/// The record entry's text of the facts, and its reading (none for any other text): exposed for
/// tests that write damaged entries.
std::string skill_facts_text(const SkillFileFacts& facts);
std::optional<SkillFileFacts> parse_skill_facts_text(std::string_view text);

}  // namespace plumewise::core::service
