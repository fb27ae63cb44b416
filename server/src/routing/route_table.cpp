/*
 * Static tables that tie the write operations to their HTTP routes and to a path of words, with
 * the read routes listed beside them. The route arrays and word arrays come first because the rows
 * of kWriteOperations refer to them. The two functions at the end hand the tables out as spans;
 * the router code walks these and calls the build member of a route with the server state to get
 * its handler. The data has static storage, so the spans stay valid for the whole run.
 */
#include "plumewise/server/routing/route_table.hpp"

#include <array>

#include "plumewise/server/handlers/install_route.hpp"
#include "plumewise/server/handlers/manifest_routes.hpp"
#include "plumewise/server/handlers/project_routes.hpp"
#include "plumewise/server/handlers/registry_index_routes.hpp"
#include "plumewise/server/handlers/registry_source_routes.hpp"
#include "plumewise/server/handlers/reindex_routes.hpp"
#include "plumewise/server/handlers/removal_routes.hpp"
#include "plumewise/server/handlers/resolve_route.hpp"
#include "plumewise/server/handlers/search_route.hpp"
#include "plumewise/server/handlers/skill_routes.hpp"
#include "plumewise/server/handlers/skill_update_route.hpp"
#include "plumewise/server/handlers/skill_versions_route.hpp"
#include "plumewise/server/handlers/status_routes.hpp"

namespace plumewise::server::routing {

namespace {

using Path = std::array<std::string_view, 2>;

// The write routes are named arrays because a row of kWriteOperations takes one route, two or none
// in the same member. A row without an HTTP route gives {} there, and the inner loop of
// write_router then adds nothing for it.
constexpr std::array<WriteRoute, 1> kInstallRoutes = {{{"POST", "/skills/install", handlers::install_skill_route}}};
// Two paths, one handler.
constexpr std::array<WriteRoute, 2> kUpdateRoutes = {{{"POST", "/skills/update", handlers::update_skills_route},
                                                      {"POST", "/skills/upgrade", handlers::update_skills_route}}};
// Shares its path with a GET in kReadRoutes; the method tells the two apart once the routers are
// merged.
constexpr std::array<WriteRoute, 1> kAddRoutes = {{{"POST", "/manifest/skills", handlers::add_manifest_skill_route}}};
constexpr std::array<WriteRoute, 1> kRemoveRoutes = {{{"DELETE", "/skills/{id}", handlers::delete_skill_route}}};
// Both forms use one handler builder: /reindex carries no id in its path, /reindex/{id} does, so
// the handler has to cope with either.
constexpr std::array<WriteRoute, 2> kReindexRoutes = {{{"POST", "/reindex", handlers::reindex_route},
                                                       {"POST", "/reindex/{id}", handlers::reindex_route}}};
constexpr std::array<WriteRoute, 1> kRefreshRoutes = {{{"POST", "/registry/refresh", handlers::registry_refresh_route}}};
// PUT and DELETE on this path belong to two operations, manifest-update and manifest-remove, hence
// two arrays instead of one with two rows.
constexpr std::array<WriteRoute, 1> kManifestUpdateRoutes = {{{"PUT", "/manifest/skills/{id}", handlers::update_manifest_skill_route}}};
constexpr std::array<WriteRoute, 1> kManifestRemoveRoutes = {
    {{"DELETE", "/manifest/skills/{id}", handlers::remove_manifest_skill_route}}};

// Path holds exactly two words. An initializer with one word would still compile and leave the
// second an empty string_view, so a path of another length needs its own array type, as the cli
// ones below have.
constexpr Path kProjectInit = {"project", "init"};
constexpr Path kProjectInstall = {"project", "install"};
constexpr Path kProjectRepin = {"project", "repin"};
constexpr Path kSkillUpdate = {"skill", "update"};
constexpr Path kSkillAdd = {"skill", "add"};
constexpr Path kSkillRemove = {"skill", "remove"};
constexpr Path kIndexRebuild = {"index", "rebuild"};
constexpr Path kRepoAdd = {"repo", "add"};
constexpr Path kRepoRemove = {"repo", "remove"};
constexpr Path kRepoUpdate = {"repo", "update"};
constexpr Path kRepoRefresh = {"repo", "refresh"};
constexpr Path kManagedEnroll = {"managed", "enroll"};
constexpr Path kManagedApply = {"managed", "apply"};
constexpr Path kManagedUnenroll = {"managed", "unenroll"};
constexpr Path kCacheClean = {"cache", "clean"};
constexpr Path kBundleBuild = {"bundle", "build"};
constexpr Path kBundleAdd = {"bundle", "add"};
constexpr Path kBundleUpdate = {"bundle", "update"};
constexpr Path kBundleRemove = {"bundle", "remove"};
constexpr Path kBundleOverride = {"bundle", "override"};
constexpr Path kMarketplaceCreate = {"marketplace", "create"};
constexpr Path kMcpInstall = {"mcp", "install"};
constexpr Path kEvalRun = {"eval", "run"};
constexpr Path kEvalJudge = {"eval", "judge"};
constexpr Path kEvalScorecard = {"eval", "scorecard"};
constexpr Path kOptimizationRun = {"optimization", "run"};
constexpr Path kOptimizationResume = {"optimization", "resume"};
constexpr Path kOptimizationExport = {"optimization", "export"};
// Three words do not fit into Path, so the array type is spelled out; the last member of
// WriteOperation takes both lengths.
constexpr std::array<std::string_view, 3> kSelfInstall = {"cli", "self", "install"};
constexpr std::array<std::string_view, 3> kSelfUpdate = {"cli", "self", "update"};
constexpr std::array<std::string_view, 3> kSelfRollback = {"cli", "self", "rollback"};
constexpr std::array<std::string_view, 3> kSelfUninstall = {"cli", "self", "uninstall"};

// A row gives a name, its HTTP routes and its word path. Eight rows have routes, ten routes in
// all; the last two of them have an empty word path, and the rows with {} in the middle add
// nothing to write_router. The size must follow the rows: a 35th row under the size 34 does not
// compile, while a size of 35 with 34 rows compiles and leaves an empty row at the end.
constexpr std::array<WriteOperation, 34> kWriteOperations = {{
    {"project-init", {}, kProjectInit},
    {"project-install", kInstallRoutes, kProjectInstall},
    {"project-repin", {}, kProjectRepin},
    {"skill-update", kUpdateRoutes, kSkillUpdate},
    {"skill-add", kAddRoutes, kSkillAdd},
    {"skill-remove", kRemoveRoutes, kSkillRemove},
    {"index-rebuild", kReindexRoutes, kIndexRebuild},
    {"repo-add", {}, kRepoAdd},
    {"repo-remove", {}, kRepoRemove},
    {"repo-update", {}, kRepoUpdate},
    {"repo-refresh", kRefreshRoutes, kRepoRefresh},
    {"managed-enroll", {}, kManagedEnroll},
    {"managed-apply", {}, kManagedApply},
    {"managed-unenroll", {}, kManagedUnenroll},
    {"cache-clean", {}, kCacheClean},
    {"bundle-build", {}, kBundleBuild},
    {"bundle-add", {}, kBundleAdd},
    {"bundle-update", {}, kBundleUpdate},
    {"bundle-remove", {}, kBundleRemove},
    {"bundle-override", {}, kBundleOverride},
    {"marketplace-create", {}, kMarketplaceCreate},
    {"mcp-install", {}, kMcpInstall},
    {"eval-run", {}, kEvalRun},
    {"eval-judge", {}, kEvalJudge},
    {"eval-scorecard", {}, kEvalScorecard},
    {"optimization-run", {}, kOptimizationRun},
    {"optimization-resume", {}, kOptimizationResume},
    {"optimization-export", {}, kOptimizationExport},
    {"cli-self-install", {}, kSelfInstall},
    {"cli-self-update", {}, kSelfUpdate},
    {"cli-self-rollback", {}, kSelfRollback},
    {"cli-self-uninstall", {}, kSelfUninstall},
    {"manifest-update", kManifestUpdateRoutes, {}},
    {"manifest-remove", kManifestRemoveRoutes, {}},
}};

// These go into read_router, which has no write guard, so they answer with writes disabled too.
// POST /search and POST /resolve are here despite their method. A route that changes the project
// belongs in kWriteOperations, or it would skip the writable and Origin checks. The size 14 has to
// match the rows here as well: a spare element would be a route without method, path or handler
// builder, and read_router would still try to register it.
constexpr std::array<ReadRoute, 14> kReadRoutes = {{
    {"GET", "/skills", handlers::list_skills_route},
    {"GET", "/skills/{id}", handlers::get_skill_route},
    {"GET", "/skills/{id}/content", handlers::skill_content_route},
    {"GET", "/project", handlers::project_route},
    {"POST", "/search", handlers::search_route},
    {"POST", "/resolve", handlers::resolve_route},
    {"GET", "/status", handlers::status_route},
    {"GET", "/registry/index/skills", handlers::registry_index_skills_route},
    {"GET", "/registry/sources", handlers::list_sources_route},
    {"GET", "/registry/skills", handlers::registry_skills_route},
    {"GET", "/registry/skills/{id}/versions", handlers::skill_versions_route},
    {"GET", "/registry/sources/{name}/skills", handlers::source_skills_route},
    {"GET", "/registry/sources/{name}/marketplace", handlers::source_marketplace_route},
    {"GET", "/manifest/skills", handlers::manifest_skills_route},
}};

}  // namespace

// The rows come in table order, and write_router registers their routes in that order.
std::span<const WriteOperation> write_operations() { return kWriteOperations; }

std::span<const ReadRoute> read_routes() { return kReadRoutes; }

}  // namespace plumewise::server::routing
