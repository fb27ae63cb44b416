/*
 * Adds and edits skill entries in the project manifest over HTTP. Both operations check that a
 * project is served, take a snapshot of the file, load the manifest, change it in memory and
 * finish with commit_manifest, so a refusal before that last step leaves the file as it was. They
 * record only what is wanted: nothing is installed here, and the answers report that
 * reconciliation is required. Adding also confirms that the named marketplace source lists the
 * skill.
 */
#include "plumewise/server/handlers/manifest_routes.hpp"

#include <algorithm>

#include "handlers/manifest_commit.hpp"
#include "handlers/registry_sources.hpp"
#include "handlers/route_support.hpp"
#include "plumewise/server/envelope/api_response.hpp"
#include "plumewise/server/envelope/error_classification.hpp"
#include "plumewise/server/handlers/served_project.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/framework/api/json_body.hpp"

namespace plumewise::server::handlers {

namespace {

using core::manifest::DependencySpec;
using core::manifest::ProjectManifest;

// Shared by the add and update paths, so both refuse with the same text.
constexpr std::string_view kEditableRefusal = "editable applies only to local directory origins";

// The starting point when the project has no manifest file yet. The dependencies section is
// present but empty, ready for the first entry.
ProjectManifest fresh_manifest() {
    return {.schema_version = "2", .metadata = std::nullopt, .dependencies = core::manifest::DependenciesSection{}, .tool = {}};
}

// Stops at the first repository with a problem. The answer is a 500 and not a 400, because the
// fault lies in the project's configuration and not in the request.
void refuse_invalid_repositories(const std::vector<core::repository::RepositoryDefinition>& repositories) {
    for (const core::repository::RepositoryDefinition& repository : repositories) {
        if (std::optional<std::string> problem = core::repository::validate_repository_auth(repository)) {
            throw envelope::HttpApiError::internal("Invalid repository: " + *problem);
        }
    }
}

/// The listing of the named marketplace source, from a sources manager of this request alone.
core::sources::MarketplaceJson source_listing(const startup::ServerState& state, const std::vector<core::sources::SourceDefinition>& listed,
                                        const std::string& source_name, const core::sources::ListingFetchOptions& options) {
    // This owner must stay alive while its manager is in use, so it is held until the function
    // returns. The index root is set before the listing is asked for.
    const std::unique_ptr<RequestSources> request_sources = create_request_sources(listed);
    request_sources->manager().set_index_root(state.service->cache_dir());
    try {
        return core::sources::marketplace_for_source(request_sources->manager(), source_name, options);
    } catch (const core::ServiceError& error) {
        // Only failures of the source itself become a 503. Other kinds are rethrown unchanged for
        // the caller to handle.
        if (error.kind() != core::ServiceError::Kind::Source) throw;
        throw envelope::HttpApiError::service_unavailable("Failed to acquire repository source '" + source_name +
                                                "': " + error.what());
    }
}

// The id has to match exactly, case included: a request for "Lint" is a 404 when the source lists
// only "lint".
void require_listed(const core::sources::MarketplaceJson& listing, const AddSkillRequest& request) {
    const bool listed = std::any_of(listing.skills.begin(), listing.skills.end(),
                                    [&](const core::sources::MarketplaceSkill& skill) { return skill.id == request.skill_id; });
    if (!listed) {
        throw envelope::HttpApiError::not_found("Skill '" + request.skill_id + "' not found in source '" + request.source_name +
                                      "'");
    }
}

// Returns a reference into `manifest`, so edits through it are what commit_manifest later saves;
// the manifest must outlive it and the entry must not be erased meanwhile. A manifest without a
// dependencies section gives the same 404 as an unknown id.
DependencySpec& find_entry(ProjectManifest& manifest, const std::string& id) {
    if (manifest.dependencies) {
        const auto found = manifest.dependencies->entries.find(id);
        if (found != manifest.dependencies->entries.end()) return found->second;
    }
    throw envelope::HttpApiError::not_found("Skill '" + id + "' not found in project");
}

// Sets an entry's version, provided the text parses and names one exact version; a range such as
// ">=1.0" gets a 400. Both checks come before any write. A plain string entry then takes the text
// itself, whereas an inline repository entry takes the parsed requirement, so the original
// spelling survives only in the first form.
void apply_version(DependencySpec& entry, const std::string& text) {
    const foundation::semver::VersionReq requirement = [&] {
        try {
            return core::with_context("Invalid version: ", [&] { return core::model::parse_version_requirement(text); });
        } catch (const core::ServiceError& error) {
            throw envelope::copy_service_error(error);
        }
    }();
    if (!core::model::exact_version_of_requirement(requirement)) {
        throw envelope::HttpApiError::bad_request("Manifest version updates require an exact version");
    }
    if (auto* version = std::get_if<std::string>(&entry.value)) {
        *version = text;  // as sent, operator and blanks kept
        return;
    }
    // The string form has returned above, so the inline form is read directly. Its origin may
    // still be Git, local or a zip URL, none of which takes a version here.
    auto* repository = std::get_if<core::model::RepositoryOrigin>(&std::get<DependencySpec::Inline>(entry.value).origin.value());
    if (repository == nullptr) throw envelope::HttpApiError::bad_request("Version updates apply only to repository-origin skills");
    repository->version = requirement;
}

// A plain string entry holds nothing but its version and has no place for groups, hence the 400,
// which an empty list gets as well.
void apply_groups(DependencySpec& entry, const std::vector<std::string>& groups) {
    auto* inline_entry = std::get_if<DependencySpec::Inline>(&entry.value);
    if (inline_entry == nullptr) {
        throw envelope::HttpApiError::bad_request("Groups require an explicit repository origin in the Manifest");
    }
    // An empty list clears the field instead of storing an empty one. A request that leaves groups
    // out never gets here, so its entry keeps the groups it had.
    inline_entry->groups = groups.empty() ? std::nullopt : std::optional(groups);
}

// A string entry and an inline entry of another origin both end as a null pointer and share one
// refusal. It applies to `false` too, unlike in the add path, where `false` is accepted.
void apply_editable(DependencySpec& entry, bool editable) {
    auto* inline_entry = std::get_if<DependencySpec::Inline>(&entry.value);
    auto* local = inline_entry ? std::get_if<core::model::LocalOrigin>(&inline_entry->origin.value()) : nullptr;
    if (local == nullptr) throw envelope::HttpApiError::bad_request(std::string(kEditableRefusal));
    local->editable = editable;
}

AddSkillRequest decode_add(const framework::api::JsonFields& fields) {
    return {.skill_id = fields.required<std::string>("skillId"),
            .source_name = fields.required<std::string>("sourceName"),
            .groups = fields.optional<std::vector<std::string>>("groups").value_or(std::vector<std::string>{}),
            .editable = fields.optional<bool>("editable")};
}

// All three fields stay optional, because absent means "leave as it is" and must differ from an
// empty list or `false`.
UpdateSkillRequest decode_update(const framework::api::JsonFields& fields) {
    return {.groups = fields.optional<std::vector<std::string>>("groups"),
            .editable = fields.optional<bool>("editable"),
            .version = fields.optional<std::string>("version")};
}

}  // namespace

ManifestSkillResponse add_manifest_skill_http(const startup::ServerState& state, const AddSkillRequest& request,
                                              const ManifestCommitSeams& seams,
                                              const core::sources::ListingFetchOptions& listing) {
    require_served_project(state.scope);
    // The id comes from a remote listing and becomes a dependency key, later a folder name.
    require_valid_skill_id(request.skill_id);
    // Taken before the manifest is loaded, so a change made by someone else from here on is
    // noticed at commit.
    const std::optional<std::string> snapshot = read_manifest_snapshot(state.project_file);
    validate_group_names(request.groups);
    // The entry built below has a repository origin, which cannot be editable; `false` and a
    // missing field both pass.
    if (request.editable.value_or(false)) throw envelope::HttpApiError::bad_request(std::string(kEditableRefusal));

    // An empty snapshot also tells commit_manifest to expect that the file is still missing when
    // it saves.
    ProjectManifest manifest = snapshot ? load_served_manifest(state.project_file) : fresh_manifest();
    // A loaded manifest may lack this section, and the insertion below dereferences it.
    if (!manifest.dependencies) manifest.dependencies.emplace();
    const std::vector<core::repository::RepositoryDefinition> repositories =
        snapshot ? project_repositories(state.project_file) : std::vector<core::repository::RepositoryDefinition>{};
    refuse_invalid_repositories(repositories);
    const std::vector<core::sources::SourceDefinition> listed = marketplace_sources(repositories);
    if (listed.empty()) throw envelope::HttpApiError::not_found("No marketplace sources configured");
    // The listing is acquired before commit_manifest takes the writer lease, so a slow source does
    // not keep other writers waiting.
    require_listed(source_listing(state, listed, request.source_name, listing), request);

    // The entry carries no version, and an empty group list is stored as none.
    const DependencySpec entry{DependencySpec::Inline{
        .origin = core::model::RepositoryOrigin{request.source_name, request.skill_id, std::nullopt},
        .groups = request.groups.empty() ? std::nullopt : std::optional(request.groups)}};
    // An entry already under this id is replaced whole, not merged: one with version "1.2.3" and
    // groups loses that version and takes only the groups of this request.
    manifest.dependencies->entries.insert_or_assign(request.skill_id, entry);
    commit_manifest(state, manifest, snapshot, "HTTP add desired skill", seams);
    return manifest_skill_response(request.skill_id, entry, true);
}

// Applies version, groups and editable in that order to the loaded manifest. If one is refused,
// the earlier ones are lost with it: a request with version "2.0.0" and editable true for a
// repository entry changes the version in memory, then gets a 400, and the file stays untouched. A
// request with no fields still goes through the commit.
ManifestSkillResponse update_manifest_skill_http(const startup::ServerState& state, const std::string& id,
                                                 const UpdateSkillRequest& request,
                                                 const ManifestCommitSeams& seams) {
    require_served_project(state.scope);
    const std::optional<std::string> snapshot = read_manifest_snapshot(state.project_file);
    // Unlike adding, updating needs an existing file, as there would be no entry to change.
    if (!snapshot) throw envelope::HttpApiError::not_found("skill-project.toml not found");
    ProjectManifest manifest = load_served_manifest(state.project_file);
    if (request.groups) validate_group_names(*request.groups);
    DependencySpec& entry = find_entry(manifest, id);
    if (request.version) apply_version(entry, *request.version);
    if (request.groups) apply_groups(entry, *request.groups);
    if (request.editable) apply_editable(entry, *request.editable);
    // Built from the edited entry before the commit, but returned only if the commit succeeds.
    const ManifestSkillResponse response = manifest_skill_response(id, entry, true);
    commit_manifest(state, manifest, snapshot, "HTTP update desired skill", seams);
    return response;
}

framework::api::Handler add_manifest_skill_route(const std::shared_ptr<const startup::ServerState>& state) {
    return framework::api::json_body_route<AddSkillRequest>(
        {}, decode_add, [state](framework::api::Request&, AddSkillRequest request) {
            return answer_or_refusal(
                [&] { return envelope::ApiResponse::ok(add_manifest_skill_http(*state, request).to_json()).into_response(); });
        });
}

framework::api::Handler update_manifest_skill_route(const std::shared_ptr<const startup::ServerState>& state) {
    return framework::api::json_body_route<UpdateSkillRequest>(
        {}, decode_update, [state](framework::api::Request& http_request, UpdateSkillRequest request) {
            return answer_or_refusal([&] {
                // The skill's id comes from the route parameter, not from the body. It is read
                // inside the lambda so that a failure here is handled like those of the update.
                const std::string id = http_request.param("id");
                return envelope::ApiResponse::ok(update_manifest_skill_http(*state, id, request).to_json()).into_response();
            });
        });
}

}  // namespace plumewise::server::handlers
