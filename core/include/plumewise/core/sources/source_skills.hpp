#pragma once

// The skills one source offers: a local folder walked for SKILL.md files, or a git or zip-url
// source through its marketplace listing.

#include <optional>
#include <string>
#include <vector>

#include "plumewise/core/sources/marketplace_listing.hpp"
#include "plumewise/core/sources/sources_manager.hpp"

namespace plumewise::core::sources {

struct SourceSkillInfo {
    std::string id;
    std::string name;
    std::string description;
    std::string source;
    std::optional<std::string> version;

    friend bool operator==(const SourceSkillInfo&, const SourceSkillInfo&) = default;
};

/// A folder holding a SKILL.md that a local listing leaves out, and why.
struct LeftOutSkillFolder {
    /// Relative to the source's folder, with '/' between names.
    std::string path;
    std::string reason;

    friend bool operator==(const LeftOutSkillFolder&, const LeftOutSkillFolder&) = default;
};

struct SourceSkillListing {
    std::vector<SourceSkillInfo> skills;
    /// By path; only a local source leaves folders out.
    std::vector<LeftOutSkillFolder> left_out;
};

/// The source's skills: a local folder in walk order (unreadable skill folders left out), a
/// listed source in listing order. Throws a sources error (ConfigNotFound for a missing local
/// folder, Io "Path is not a directory: {path}", the listing's errors).
std::vector<SourceSkillInfo> list_source_skills(const SourcesManager& manager, const SourceDefinition& source,
                                                const ListingFetchOptions& options = {});

/// The same listing with the folders it left out.
SourceSkillListing list_source_skills_with_left_out(const SourcesManager& manager, const SourceDefinition& source,
                                                    const ListingFetchOptions& options = {});

/// Every source's skills, sources by ascending priority; the first failing source ends the call.
std::vector<SourceSkillInfo> list_all_skills(const SourcesManager& manager, const ListingFetchOptions& options = {});

}  // namespace plumewise::core::sources
