#pragma once

// The record of one `[dependencies]` entry that the manifest routes answer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/core/manifest/project_manifest.hpp"

namespace plumewise::server::handlers {

struct ManifestSkillResponse {
    std::string id;
    std::optional<std::string> version;
    std::vector<std::string> groups;
    bool editable = false;
    std::string source_type;
    bool reconciliation_required = true;

    /// {"id","version","groups","editable","sourceType","reconciliationRequired"}, a missing
    /// version as null.
    nlohmann::ordered_json to_json() const;
};

/// "source" for a version text and a repository origin, else "git", "local" or "zip-url".
std::string_view origin_source_type(const core::manifest::DependencySpec& entry);

/// The requirement of a repository origin as text ("=1.2.3"; comparators joined by ", "); none
/// for any other entry and for a repository origin without a requirement.
std::optional<std::string> manifest_entry_version_text(const core::manifest::DependencySpec& entry);

/// The record of the entry `id`: a version text as itself with no groups, an inline entry with
/// its origin's requirement text, its groups and a local origin's editable flag.
ManifestSkillResponse manifest_skill_response(const std::string& id, const core::manifest::DependencySpec& entry,
                                              bool reconciliation_required);

}  // namespace plumewise::server::handlers
