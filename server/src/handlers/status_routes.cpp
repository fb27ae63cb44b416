/*
 * Reports the server's state as JSON and serves the HTML dashboard. Both handlers take the skill
 * records from list_registry and the running time from uptime_seconds, but they treat a failed
 * listing differently: the status handler lets the error through, while the dashboard catches
 * HttpApiError and renders with no skills.
 */
#include "plumewise/server/handlers/status_routes.hpp"

#include <plumewise/version.hpp>

#include "handlers/route_support.hpp"
#include "plumewise/server/envelope/api_response.hpp"
#include "plumewise/foundation/text/path_text.hpp"

namespace plumewise::server::handlers {

nlohmann::ordered_json StatusResponse::to_json() const {
    return {{"status", status},
            {"version", version},
            {"skillsCount", skills_count},
            {"storagePath", storage_path},
            {"hotReloadEnabled", hot_reload_enabled},
            {"uptimeSeconds", uptime_seconds},
            {"writable", writable},
            {"embeddingProvider", embedding_provider}};
}

// The system clock can be set back, and a negative difference cast to an unsigned type would
// become a huge number, so a now before the start gives 0. Part seconds are cut off: 59.9 s gives
// 59.
std::uint64_t uptime_seconds(std::chrono::system_clock::time_point started_at,
                             std::chrono::system_clock::time_point now) {
    if (now < started_at) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - started_at).count());
}

framework::api::Handler status_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request&) {
        const std::size_t count = list_registry(served)->records.size();
        const core::service::ServiceConfig& config = served.service->config();
        // The status member is not set here and keeps its default from StatusResponse.
        const StatusResponse status{
            .version = std::string(kVersion),
            .skills_count = count,
            .storage_path = foundation::text::display_path(config.storage_path),
            .hot_reload_enabled = config.hot_reload_enabled,
            .uptime_seconds = uptime_seconds(served.started_at),
            .writable = served.writable,
            .embedding_provider = served.service->embedding_provider() != nullptr,
        };
        return envelope::ApiResponse::ok(status.to_json()).into_response();
    });
}

framework::api::Handler dashboard_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request&) {
        std::vector<core::model::SkillDefinition> skills;
        // skills is declared outside the try and so stays empty when the listing throws; an
        // exception of another type is not caught here.
        try {
            skills = list_registry(served)->records;
        } catch (const envelope::HttpApiError&) {
            // The page still serves, as the page of an empty registry.
        }
        framework::api::Response page{.status = 200, .body = render_dashboard(skills, uptime_seconds(served.started_at))};
        page.set_header("Content-Type", "text/html; charset=utf-8");
        return page;
    });
}

}  // namespace plumewise::server::handlers
