/*
 * Holds two constant tables: the operations that write, and the routes listed as reads. Each write
 * operation joins a name with the HTTP routes that perform it and with a path of words such as
 * skill, add; either side may be empty. The route entries name the functions that build the
 * handlers, and the two functions at the end hand out the tables as spans.
 */
#include "plumewise/server/http/write_operations.hpp"

#include <array>

#include "plumewise/server/http/install_route.hpp"
#include "plumewise/server/http/manifest_routes.hpp"
#include "plumewise/server/http/project_routes.hpp"
#include "plumewise/server/http/registry_index_routes.hpp"
#include "plumewise/server/http/registry_source_routes.hpp"
#include "plumewise/server/http/reindex_routes.hpp"
#include "plumewise/server/http/removal_routes.hpp"
#include "plumewise/server/http/resolve_route.hpp"
#include "plumewise/server/http/search_route.hpp"
#include "plumewise/server/http/skill_routes.hpp"
#include "plumewise/server/http/skill_update_route.hpp"
#include "plumewise/server/http/skill_versions_route.hpp"
#include "plumewise/server/http/status_routes.hpp"

namespace plumewise::server::http {

namespace {

using Path = std::array<std::string_view, 2>;

// This route belongs to the project-install operation, although its path speaks of skills;
// skill-add uses the manifest route below.
constexpr std::array<WriteRoute, 1> kInstallRoutes = {{{"POST", "/skills/install", install_skill_route}}};
// Two paths, one handler.
constexpr std::array<WriteRoute, 2> kUpdateRoutes = {{{"POST", "/skills/update", update_skills_route},
                                                      {"POST", "/skills/upgrade", update_skills_route}}};
constexpr std::array<WriteRoute, 1> kAddRoutes = {{{"POST", "/manifest/skills", add_manifest_skill_route}}};
// The same path stands in the read table under GET, so the method is what separates reading a
// skill from deleting it.
constexpr std::array<WriteRoute, 1> kRemoveRoutes = {{{"DELETE", "/skills/{id}", delete_skill_route}}};
// Both paths lead to the same handler, which does not read {id}: a POST to /reindex/{id} runs the
// same full reindex as one to /reindex.
constexpr std::array<WriteRoute, 2> kReindexRoutes = {{{"POST", "/reindex", reindex_route},
                                                       {"POST", "/reindex/{id}", reindex_route}}};
constexpr std::array<WriteRoute, 1> kRefreshRoutes = {{{"POST", "/registry/refresh", registry_refresh_route}}};
// This entry and the one for removal share a path and differ in method, and each belongs to an
// operation of its own.
constexpr std::array<WriteRoute, 1> kManifestUpdateRoutes = {{{"PUT", "/manifest/skills/{id}", update_manifest_skill_route}}};
constexpr std::array<WriteRoute, 1> kManifestRemoveRoutes = {
    {{"DELETE", "/manifest/skills/{id}", remove_manifest_skill_route}}};

// The words sit in named arrays with static storage because the constexpr rows below refer to
// them; a temporary array would be gone once the row was built.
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
// These have three words where Path holds two, so the type is spelled out. The rows take either
// length, as well as none.
constexpr std::array<std::string_view, 3> kSelfInstall = {"cli", "self", "install"};
constexpr std::array<std::string_view, 3> kSelfUpdate = {"cli", "self", "update"};
constexpr std::array<std::string_view, 3> kSelfRollback = {"cli", "self", "rollback"};
constexpr std::array<std::string_view, 3> kSelfUninstall = {"cli", "self", "uninstall"};

// The size has to be kept in step with the rows by hand: too small a number does not compile, but
// too large a one can leave blank rows at the end without an error. Empty braces in the second
// place mean no HTTP route, as for project-init, and in the third place no word path, as for
// manifest-update.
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

// The method does not decide which table a route belongs in: /search and /resolve use POST and
// still stand here. As above, the size must be raised together with each added row.
constexpr std::array<ReadRoute, 14> kReadRoutes = {{
    {"GET", "/skills", list_skills_route},
    {"GET", "/skills/{id}", get_skill_route},
    {"GET", "/skills/{id}/content", skill_content_route},
    {"GET", "/project", project_route},
    {"POST", "/search", search_route},
    {"POST", "/resolve", resolve_route},
    {"GET", "/status", status_route},
    {"GET", "/registry/index/skills", registry_index_skills_route},
    {"GET", "/registry/sources", list_sources_route},
    {"GET", "/registry/skills", registry_skills_route},
    {"GET", "/registry/skills/{id}/versions", skill_versions_route},
    {"GET", "/registry/sources/{name}/skills", source_skills_route},
    {"GET", "/registry/sources/{name}/marketplace", source_marketplace_route},
    {"GET", "/manifest/skills", manifest_skills_route},
}};

}  // namespace

// The span views a constexpr array with static storage, so it stays valid for the whole run, and
// callers can read it from several threads without a lock.
std::span<const WriteOperation> write_operations() { return kWriteOperations; }

// Entries come in table order, and the span needs no copy for the same reason as the one above.
std::span<const ReadRoute> read_routes() { return kReadRoutes; }

}  // namespace plumewise::server::http
