/*
 * Describes a manifest entry as the JSON that the manifest routes answer with. An entry is either
 * a plain version string or an inline form with an origin and optional groups, and the functions
 * here bring both to one flat shape. Fields that a form does not have get a neutral value, so
 * clients see the same keys for both.
 */
#include "plumewise/server/handlers/manifest_skill_response.hpp"

#include <nlohmann/json.hpp>

namespace plumewise::server::handlers {

using core::manifest::DependencySpec;

// The ordered JSON type keeps the keys in the order written here. A missing version is sent as
// null, not left out.
nlohmann::ordered_json ManifestSkillResponse::to_json() const {
    return {{"id", id},
            {"version", version ? nlohmann::ordered_json(*version) : nlohmann::ordered_json(nullptr)},
            {"groups", groups},
            {"editable", editable},
            {"sourceType", source_type},
            {"reconciliationRequired", reconciliation_required}};
}

// A plain string entry counts as "source", the same as an inline repository origin.
std::string_view origin_source_type(const DependencySpec& entry) {
    const auto* inline_entry = std::get_if<DependencySpec::Inline>(&entry.value);
    if (inline_entry == nullptr) return "source";
    switch (inline_entry->origin.kind()) {
        case core::model::Origin::Kind::Git: return "git";
        case core::model::Origin::Kind::Local: return "local";
        case core::model::Origin::Kind::ZipUrl: return "zip-url";
        case core::model::Origin::Kind::Repository: break;
    }
    return "source";
}

// Empty for a plain string entry as well, even though that has a version; manifest_skill_response
// reads that one itself before calling this.
std::optional<std::string> manifest_entry_version_text(const DependencySpec& entry) {
    const auto* inline_entry = std::get_if<DependencySpec::Inline>(&entry.value);
    if (inline_entry == nullptr) return std::nullopt;
    const auto* repository = inline_entry->origin.get_if<core::model::RepositoryOrigin>();
    if (repository == nullptr || !repository->version) return std::nullopt;
    return repository->version->to_string();
}

ManifestSkillResponse manifest_skill_response(const std::string& id, const DependencySpec& entry,
                                              bool reconciliation_required) {
    ManifestSkillResponse response{.id = id,
                                   .version = std::nullopt,
                                   .groups = {},
                                   .editable = false,
                                   .source_type = std::string(origin_source_type(entry)),
                                   .reconciliation_required = reconciliation_required};
    // The string is the version: "1.2.3" gives that version, no groups, editable false and type
    // "source".
    if (const auto* version = std::get_if<std::string>(&entry.value)) {
        response.version = *version;
        return response;
    }
    const auto& inline_entry = std::get<DependencySpec::Inline>(entry.value);
    // Written out from the parsed requirement, so the spelling may differ from what a client sent.
    response.version = manifest_entry_version_text(entry);
    response.groups = inline_entry.groups.value_or(std::vector<std::string>{});
    response.editable = inline_entry.origin.is_editable_local();
    return response;
}

}  // namespace plumewise::server::handlers
