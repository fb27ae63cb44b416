/*
 * Answers a request to update one declared skill or all of them, with an optional exact version
 * pin and a check mode. The decoded body goes to update_targets, which reads the project manifest
 * and pairs each chosen dependency with the origin to use; update_served_skills then does the
 * work, and update_skills_response folds the results into one outcome word and an HTTP status.
 * Refusals are thrown as HttpApiError, so target selection and update both have to stay inside the
 * answer_or_refusal call.
 */
#include "plumewise/server/handlers/skill_update_route.hpp"

#include <algorithm>
#include <utility>

#include "handlers/route_support.hpp"
#include "plumewise/server/envelope/api_response.hpp"
#include "plumewise/server/envelope/error_classification.hpp"
#include "plumewise/server/handlers/served_project.hpp"
#include "plumewise/core/manifest/manifest_discovery.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/model/version_requirement.hpp"
#include "plumewise/framework/api/json_body.hpp"

namespace plumewise::server::handlers {

namespace {

// The file's existence is tested first so that a missing manifest answers as not found; a
// ServiceError from loading it or from reading its dependencies is rethrown through
// copy_service_error.
std::vector<core::resolution::ProjectDependency> declared_dependencies(const startup::ServerState& state) {
    if (!file_exists(state.project_file)) throw envelope::HttpApiError::not_found("skill-project.toml not found");
    // A bare file name has no parent path, so the current directory stands in for it:
    // skill-project.toml gives ".", while app/skill-project.toml gives "app".
    const std::filesystem::path folder =
        state.project_file.has_parent_path() ? state.project_file.parent_path() : std::filesystem::path(".");
    try {
        const core::manifest::ProjectManifest loaded = core::with_context(
            "Failed to load skill-project.toml: ", [&] { return core::manifest::load_project_manifest(state.project_file); });
        return core::resolution::load_project_dependencies(loaded, folder);
    } catch (const core::ServiceError& error) {
        throw envelope::copy_service_error(error);
    }
}

/// The one skill the request names; none for every skill.
std::optional<std::string> named_skill(const UpdateSkillsRequest& request) {
    // A missing id, an empty one and the word "all" mean the same thing, so a skill whose id is
    // "all" cannot be picked by name.
    if (!request.skill_id || request.skill_id->empty() || *request.skill_id == "all") return std::nullopt;
    return request.skill_id;
}

// Returns a reference into declared, so the vector must outlive every use of the result. If an id
// occurs twice, the first entry wins.
const core::resolution::ProjectDependency& known_entry(const std::vector<core::resolution::ProjectDependency>& declared, const std::string& name) {
    const auto found = std::find_if(declared.begin(), declared.end(),
                                    [&](const core::resolution::ProjectDependency& d) { return d.request.skill_id == name; });
    if (found == declared.end()) throw envelope::HttpApiError::not_found("Unknown skill: " + name);
    return *found;
}

// Keeps the declared repository and skill and replaces only the version requirement. An origin of
// another kind is refused before the version text is parsed.
core::project_apply::UpdateTarget pinned_target(const core::resolution::ProjectDependency& entry, const std::string& version) {
    const auto* repository = entry.request.origin.get_if<core::model::RepositoryOrigin>();
    if (repository == nullptr) {
        throw envelope::HttpApiError::bad_request("version pin only applies to repository-origin skills; '" +
                                        entry.request.skill_id + "' is not repository-backed");
    }
    foundation::semver::VersionReq requirement;
    try {
        requirement = core::with_context("Invalid version '" + version + "': ", [&] { return core::model::parse_version_requirement(version); });
    } catch (const core::ServiceError& error) {
        throw envelope::copy_service_error(error);
    }
    // Text that parses as a requirement may still allow more than one version; a pin needs a
    // single one, so anything wider ends as a bad request.
    if (!core::model::exact_version_of_requirement(requirement)) {
        throw envelope::HttpApiError::bad_request("version must be an exact semantic version");
    }
    return {entry, core::model::RepositoryOrigin{repository->repo, repository->skill, std::move(requirement)}};
}

UpdateSkillsRequest decode_update_request(const framework::api::JsonFields& fields) {
    // Without check the value is false, so leaving it out asks for a real update.
    return {.skill_id = fields.optional<std::string>("skillId"),
            .check = fields.optional<bool>("check").value_or(false),
            .version = fields.optional<std::string>("version")};
}

nlohmann::ordered_json result_json(const core::project_apply::SkillUpdateResult& result) {
    const auto text_or_null = [](const std::optional<std::string>& text) {
        return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
    };
    return {{"id", result.id},
            {"outcome", result.outcome},
            {"reason", text_or_null(result.reason)},
            {"resolvedVersion", text_or_null(result.resolved_version)}};
}

}  // namespace

// The order of the checks decides which error a faulty request gets: the scope first, then the
// manifest, then the combination of version and skillId. A missing manifest is therefore reported
// before a version that names no skill.
std::vector<core::project_apply::UpdateTarget> update_targets(const startup::ServerState& state, const UpdateSkillsRequest& request) {
    require_served_project(state.scope);
    const std::vector<core::resolution::ProjectDependency> declared = declared_dependencies(state);
    const std::optional<std::string> named = named_skill(request);
    // Since named_skill maps "all" to none, a version sent with skillId "all" is refused here just
    // like one sent with no skillId.
    if (request.version) {
        if (!named) throw envelope::HttpApiError::bad_request("`version` requires one named `skillId`");
        return {pinned_target(known_entry(declared, *named), *request.version)};
    }
    if (named) {
        const core::resolution::ProjectDependency& entry = known_entry(declared, *named);
        return {{entry, entry.request.origin}};
    }
    std::vector<core::project_apply::UpdateTarget> targets;
    // Each skill keeps its declared origin. With nothing declared the returned list is empty and
    // no error is raised.
    for (const core::resolution::ProjectDependency& entry : declared) targets.push_back({entry, entry.request.origin});
    return targets;
}

framework::api::Response update_skills_response(const std::vector<core::project_apply::SkillUpdateResult>& results, bool check) {
    const auto count = [&](std::initializer_list<std::string_view> outcomes) {
        return std::count_if(results.begin(), results.end(), [&](const core::project_apply::SkillUpdateResult& result) {
            return std::find(outcomes.begin(), outcomes.end(), result.outcome) != outcomes.end();
        });
    };
    const auto failed = count({"error"});
    const auto changed = count({"updated", "would_update"});
    std::string word = "unchanged";
    // Two errors in three results give "partial", three in three give "failed". The failed > 0
    // test comes first because an empty result list would otherwise match 0 == 0 and read as
    // failed; as it is, an empty list gives "unchanged".
    if (failed > 0) {
        word = static_cast<std::size_t>(failed) == results.size() ? "failed" : "partial";
    } else if (changed > 0) {
        // The same count of changes is worded by mode, since in check mode the skills would change
        // but have not.
        word = check ? "would_change" : "changed";
    }
    nlohmann::ordered_json listed = nlohmann::ordered_json::array();
    for (const core::project_apply::SkillUpdateResult& result : results) listed.push_back(result_json(result));
    // A partial run has success false but still answers 200, so a caller must read the body; only
    // "failed", where every result is an error, gives 500.
    envelope::ApiResponse envelope{.success = failed == 0, .data = {{"outcome", word}, {"results", std::move(listed)}}};
    return envelope.into_response(word == "failed" ? 500 : 200);
}

framework::api::Handler update_skills_route(const std::shared_ptr<const startup::ServerState>& state) {
    return framework::api::json_body_route<UpdateSkillsRequest>(
        {.allow_null = true, .array_members = {"skillId", "check", "version"}}, decode_update_request,
        [state](framework::api::Request&, UpdateSkillsRequest request) {
            return answer_or_refusal([&] {
                const std::vector<core::project_apply::UpdateTarget> targets = update_targets(*state, request);
                const std::vector<core::project_apply::SkillUpdateResult> results = core::project_apply::update_served_skills(
                    targets, request.check, {state->project_file, state->project_root, state->skills_dir}, *state->service);
                return update_skills_response(results, request.check);
            });
        });
}

}  // namespace plumewise::server::handlers
