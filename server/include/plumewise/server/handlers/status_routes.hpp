#pragma once

// The two read-only views of a running server: GET /status (JSON, which the console reads to
// decide whether to offer writes and reindexing) and GET /dashboard (a page rendered here).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "plumewise/server/startup/server_state.hpp"
#include "plumewise/core/model/skill_definition.hpp"
#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::handlers {

struct StatusResponse {
    std::string status = "running";
    std::string version;
    std::uint64_t skills_count = 0;
    std::string storage_path;
    bool hot_reload_enabled = false;
    std::uint64_t uptime_seconds = 0;
    bool writable = false;
    bool embedding_provider = false;

    /// The members in declaration order, camelCase.
    nlohmann::ordered_json to_json() const;
};

/// Whole seconds from `started_at` to `now`; 0 when the clock went back past the start.
std::uint64_t uptime_seconds(std::chrono::system_clock::time_point started_at,
                             std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

/// `text` with & < > " and ' written as entities, so that it is shown and never read as markup.
std::string dashboard_html_escape(std::string_view text);

/// The dashboard page for `skills` (the registry in its own order; the first ten are shown) and
/// an uptime of `uptime` seconds.
std::string render_dashboard(const std::vector<core::model::SkillDefinition>& skills, std::uint64_t uptime);

/// GET /status: the StatusResponse in the envelope, or the converted listing failure.
framework::api::Handler status_route(const std::shared_ptr<const startup::ServerState>& state);

/// GET /dashboard: always 200 "text/html; charset=utf-8"; a registry that cannot be listed is
/// shown as an empty one.
framework::api::Handler dashboard_route(const std::shared_ptr<const startup::ServerState>& state);

}  // namespace plumewise::server::handlers
