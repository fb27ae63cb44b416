/*
 * Builds the JSON views of the served project's manifest: one with the metadata and all declared
 * skills, one with a record per declared skill that also tells whether its declaration still
 * matches the lock. Both views first call require_served_project, then treat a missing project
 * file as an empty project, and only after that load the manifest. The second view loads the lock
 * once and passes it to reconciliation_required for each entry. The two route functions at the end
 * wrap the results in the response envelope.
 */
#include "plumewise/server/handlers/project_routes.hpp"

#include <algorithm>
#include <system_error>

#include "handlers/manifest_commit.hpp"
#include "handlers/route_support.hpp"
#include "plumewise/server/handlers/manifest_skill_response.hpp"
#include "plumewise/server/handlers/served_project.hpp"
#include "plumewise/core/model/origin_equivalence.hpp"
#include "plumewise/foundation/text/path_text.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/project_apply/plan_parts.hpp"

namespace plumewise::server::handlers {

namespace {

namespace fs = std::filesystem;
using core::manifest::DependencySpec;

nlohmann::json text_or_null(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json metadata_json(const std::optional<core::manifest::MetadataSection>& metadata) {
    // A manifest without the section gives a JSON null, while a section with unset fields gives an
    // object whose five keys are all present, null where unset.
    if (!metadata) return nullptr;
    return {{"author", text_or_null(metadata->author)},
            {"description", text_or_null(metadata->description)},
            {"id", text_or_null(metadata->id)},
            {"name", text_or_null(metadata->name)},
            {"version", text_or_null(metadata->version)}};
}

// The URL followed by the ref in parentheses: a branch named main adds " (branch: main)", and the
// default ref leaves the bare URL.
std::string git_location(const core::model::GitOrigin& git) {
    switch (git.ref.kind()) {
        case core::model::GitRef::Kind::Default: break;
        case core::model::GitRef::Kind::Branch: return git.url + " (branch: " + git.ref.name() + ")";
        case core::model::GitRef::Kind::Tag: return git.url + " (tag: " + git.ref.name() + ")";
        case core::model::GitRef::Kind::Commit: return git.url + " (commit: " + git.ref.name() + ")";
    }
    return git.url;
}

std::string origin_location(const core::model::Origin& origin) {
    if (const auto* git = origin.get_if<core::model::GitOrigin>()) return git_location(*git);
    if (const auto* local = origin.get_if<core::model::LocalOrigin>()) return foundation::text::display_path(local->path);
    if (const auto* zip = origin.get_if<core::model::ZipUrlOrigin>()) return zip->url;
    // The last remaining alternative: std::get throws std::bad_variant_access if Origin gains a
    // kind that has no branch above.
    const auto& repository = std::get<core::model::RepositoryOrigin>(origin.value());
    return repository.repo + " / " + repository.skill;
}

/// The origin an entry stands for: a version text names the skill in the repository "default".
core::model::Origin declared_origin(const std::string& id, const DependencySpec& entry) {
    if (const auto* inline_entry = std::get_if<DependencySpec::Inline>(&entry.value)) return inline_entry->origin;
    std::optional<foundation::semver::VersionReq> version;
    try {
        version = core::model::parse_version_requirement(std::get<std::string>(entry.value));
    } catch (const core::ServiceError&) {  // compared as no requirement
    }
    return core::model::RepositoryOrigin{"default", id, std::move(version)};
}

// A version text and an inline entry without groups both give an empty list, so neither differs
// from a lock entry that has no groups.
std::vector<std::string> declared_groups(const DependencySpec& entry) {
    const auto* inline_entry = std::get_if<DependencySpec::Inline>(&entry.value);
    if (inline_entry == nullptr) return {};
    return inline_entry->groups.value_or(std::vector<std::string>{});
}

// A bare file name has no parent path, so the current directory is named explicitly:
// "a/project.toml" gives "a", "project.toml" gives ".".
fs::path project_folder_of(const startup::ServerState& state) {
    return state.project_file.has_parent_path() ? state.project_file.parent_path() : fs::path(".");
}

}  // namespace

// A plain version text such as "1.2" becomes the location "version 1.2"; an inline entry is
// described by its origin.
nlohmann::json manifest_entry_to_json(const std::string& id, const DependencySpec& entry) {
    std::string location;
    if (const auto* version = std::get_if<std::string>(&entry.value)) {
        location = "version " + *version;
    } else {
        location = origin_location(std::get<DependencySpec::Inline>(entry.value).origin);
    }
    return {{"id", id}, {"location", std::move(location)}, {"type", origin_source_type(entry)}};
}

// An entry counts as reconciled only if the lock holds its id, lists that id among the covered
// roots, and records the same origin and groups. The checks run in that order, and the first
// mismatch answers true.
bool reconciliation_required(const std::string& id, const DependencySpec& entry,
                             const std::optional<core::lock::ProjectLock>& lock, const fs::path& project_folder) {
    if (!lock) return true;
    const auto locked = std::find_if(lock->skills.begin(), lock->skills.end(),
                                     [&](const core::lock::ProjectLockedSkillEntry& skill) { return skill.id == id; });
    if (locked == lock->skills.end()) return true;
    if (std::find(lock->covered_roots.begin(), lock->covered_roots.end(), id) == lock->covered_roots.end()) return true;
    // Both origins are normalized against the same folder, so a difference that normalization
    // removes does not ask for reconciliation.
    if (core::model::normalize_local_origin_path(locked->origin, project_folder) !=
        core::model::normalize_local_origin_path(declared_origin(id, entry), project_folder)) {
        return true;
    }
    // The lists are compared element by element, so order matters: "a", "b" against "b", "a"
    // counts as a change.
    return locked->groups != declared_groups(entry);
}

nlohmann::json project_view_http(const startup::ServerState& state) {
    require_served_project(state.scope);
    if (!file_exists(state.project_file)) {
        // Same three keys as the full answer, so clients can read them without checking whether
        // the file exists.
        return {{"metadata", nullptr}, {"skills", nlohmann::json::array()}, {"skills_directory", nullptr}};
    }
    const core::manifest::ProjectManifest manifest = load_served_manifest(state.project_file);
    nlohmann::json skills = nlohmann::json::array();
    if (manifest.dependencies) {
        for (const auto& [id, entry] : manifest.dependencies->entries) skills.push_back(manifest_entry_to_json(id, entry));
    }
    return {{"metadata", metadata_json(manifest.metadata)},
            {"skills", std::move(skills)},
            {"skills_directory", foundation::text::display_path(state.skills_dir)}};
}

nlohmann::ordered_json manifest_skills_http(const startup::ServerState& state) {
    require_served_project(state.scope);
    nlohmann::ordered_json records = nlohmann::ordered_json::array();
    if (!file_exists(state.project_file)) return records;
    const core::manifest::ProjectManifest manifest = load_served_manifest(state.project_file);
    if (!manifest.dependencies) return records;
    // Loaded once for all entries; with no lock, reconciliation_required answers true for every
    // one of them.
    const std::optional<core::lock::ProjectLock> lock = core::project_apply::load_lock_or_none(state.project_root);
    const fs::path folder = project_folder_of(state);
    for (const auto& [id, entry] : manifest.dependencies->entries) {
        records.push_back(
            manifest_skill_response(id, entry, reconciliation_required(id, entry, lock, folder)).to_json());
    }
    return records;
}

framework::api::Handler project_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request&) {
        return envelope::ApiResponse::ok(project_view_http(served)).into_response();
    });
}

framework::api::Handler manifest_skills_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request&) {
        return envelope::ApiResponse::ok(manifest_skills_http(served)).into_response();
    });
}

}  // namespace plumewise::server::handlers
