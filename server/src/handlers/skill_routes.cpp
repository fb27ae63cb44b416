/*
 * Answers the skill listing and the single-skill lookup as JSON. Both start from the registry
 * revision that list_registry returns; the listing turns each record into a SkillResponse and goes
 * through a ListingCache for the finished body, while the lookup finds one record by id and wraps
 * it for that request. skill_response builds the outer camelCase fields and nests the fuller
 * snake_case record from skill_to_json under metadata, so id, name, description and both times
 * appear twice and have to come from the same definition.
 */
#include "plumewise/server/handlers/skill_routes.hpp"

#include "handlers/listing_cache.hpp"
#include "handlers/route_support.hpp"
#include "plumewise/foundation/text/path_text.hpp"

namespace plumewise::server::handlers {

namespace {

// An absent list becomes JSON null and a present but empty one becomes [], so a client can tell
// the two apart.
nlohmann::json path_list(const std::optional<std::vector<std::filesystem::path>>& paths) {
    if (!paths) return nullptr;
    nlohmann::json list = nlohmann::json::array();
    for (const std::filesystem::path& path : *paths) list.push_back(foundation::text::display_path(path));
    return list;
}

// An origin that cannot be serialized turns into null, so one such skill does not fail the whole
// listing; an exception other than SerializeError still leaves the function.
nlohmann::json origin_or_null(const core::model::Origin& origin) {
    try {
        return core::model::serialize_origin_json(origin);
    } catch (const foundation::text::SerializeError&) {
        return nullptr;
    }
}

}  // namespace

nlohmann::ordered_json SkillResponse::to_json() const {
    const auto text_or_null = [](const std::optional<std::string>& text) {
        return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
    };
    return {{"id", id},
            {"name", name},
            {"description", description},
            {"metadata", nlohmann::ordered_json(metadata)},
            {"createdAt", text_or_null(created_at)},
            {"updatedAt", text_or_null(updated_at)}};
}

// nlohmann::json keeps its keys sorted by name, so the output order does not depend on the order
// written here, unlike the ordered_json of SkillResponse.
nlohmann::json skill_to_json(const core::model::SkillDefinition& skill) {
    return {{"asset_files", path_list(skill.asset_files)},
            {"author", skill.author ? nlohmann::json(*skill.author) : nlohmann::json(nullptr)},
            {"created_at", core::time::format_rfc3339_utc_offset(skill.created_at)},
            {"description", skill.description},
            {"id", skill.id.str()},
            {"name", skill.name},
            {"origin", origin_or_null(skill.origin)},
            {"reference_files", path_list(skill.reference_files)},
            {"script_files", path_list(skill.script_files)},
            {"skill_file", foundation::text::display_path(skill.skill_file)},
            {"updated_at", core::time::format_rfc3339_utc_offset(skill.updated_at)},
            {"version", skill.version}};
}

SkillResponse skill_response(const core::model::SkillDefinition& skill) {
    return {.id = skill.id.str(),
            .name = skill.name,
            .description = skill.description,
            .metadata = skill_to_json(skill),
            .created_at = core::time::format_rfc3339_utc_offset(skill.created_at),
            .updated_at = core::time::format_rfc3339_utc_offset(skill.updated_at)};
}

framework::api::Handler list_skills_route(const std::shared_ptr<const startup::ServerState>& state) {
    // One cache is made per call of this function. The lambda given to it renders the full body
    // text, envelope included, from the records.
    auto cache = std::make_shared<ListingCache>([](const std::vector<core::model::SkillDefinition>& skills) {
        nlohmann::ordered_json records = nlohmann::ordered_json::array();
        for (const core::model::SkillDefinition& skill : skills) records.push_back(skill_response(skill).to_json());
        // Read before the move below: afterwards records no longer holds the list, and count and
        // total would be wrong.
        const std::size_t count = records.size();
        nlohmann::ordered_json data = {{"skills", std::move(records)}, {"count", count}, {"total", count}};
        return envelope::ApiResponse::ok(std::move(data)).to_json().dump();
    });
    // Capturing the shared_ptr by value keeps the cache alive as long as the handler and shares it
    // between copies of the handler.
    return answering(state, [cache](const startup::ServerState& served, framework::api::Request&) {
        return framework::api::Response::json(200, cache->body(*list_registry(served)));
    });
}

framework::api::Handler get_skill_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request& request) {
        const std::string id = request.param("id");
        // The listing comes first: its failure answers even for a malformed id.
        const std::shared_ptr<const core::service::RegistryRevision> registry = list_registry(served);
        require_valid_skill_id(id);
        return envelope::ApiResponse::ok(skill_response(find_listed_skill(registry->records, id)).to_json()).into_response();
    });
}

}  // namespace plumewise::server::handlers
