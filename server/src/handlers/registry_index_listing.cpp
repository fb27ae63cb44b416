/*
 * Lists the skills of a registry index kept as files at org/package below a root folder. The
 * request's query is read and its scope checked first. scan_index then walks the tree and loads
 * the entries into a map by skill id, and summarize turns each id's entries into one record for
 * the highest version or, on request, one record per version. A path of the wrong shape or a file
 * that cannot be loaded is logged and left out, whereas a failure of the walk itself ends the
 * request with an internal error.
 */
#include <algorithm>
#include <map>
#include <string>
#include <system_error>
#include <utility>

#include "plumewise/server/startup/log_targets.hpp"
#include "handlers/route_support.hpp"
#include "plumewise/server/handlers/registry_index_routes.hpp"
#include "plumewise/core/time/utc_time.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/core/registry_index/index_entry.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/semver/semver.hpp"
#include "plumewise/foundation/text/pcre2_pattern.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::server::handlers {

namespace {

namespace fs = std::filesystem;
using core::registry_index::IndexEntry;
using Summaries = nlohmann::ordered_json;

// Exactly "true" or "1" turns a switch on; an absent parameter, "TRUE" or "yes" leaves it off.
bool switch_on(const std::optional<std::string>& value) { return value == "true" || value == "1"; }

void check_scope(const std::string& scope) {
    if (scope.empty()) throw envelope::HttpApiError::bad_request("Scope cannot be empty");
    // The pattern below would refuse these texts as well; testing them first gives separators and
    // ".." a message of their own.
    if (scope.find_first_of("/\\") != std::string::npos || scope.find("..") != std::string::npos) {
        throw envelope::HttpApiError::bad_request("Invalid scope format: '" + scope +
                                        "'. Scope must be a valid organization name without path separators.");
    }
    // Letters and digits of any script, as in skill ids; malformed UTF-8 never matches.
    static const foundation::text::Pcre2Pattern kScope(R"(\A[\p{Alphabetic}\p{N}_-]+\z)");
    // The pattern is anchored at both ends, so one foreign character anywhere, even a trailing
    // newline, refuses the whole scope.
    if (!kScope.matches(scope)) {
        throw envelope::HttpApiError::bad_request("Invalid scope format: '" + scope +
                                        "'. Scope must contain only alphanumeric characters, hyphens, and underscores.");
    }
}

core::ServiceError io_failure(const std::error_code& code) { return core::ServiceError::io(core::IoError(code)); }

// The entries of one skill's index file; none when there is no file.
std::vector<core::registry_index::IndexEntry> load_entries(const fs::path& root, const std::string& id) {
    const auto parts = core::registry_index::split_org_package(id);
    if (!parts) throw core::ServiceError::validation("Invalid skill_id format: must be 'org/package', got: " + id);
    // Turns a refused path component into a validation error that names the half of the id
    // concerned, so scan_index can catch it with the other ServiceErrors.
    const auto checked = [](std::string_view label, const std::string& part) {
        try {
            core::model::validate_path_component(part);
        } catch (const core::model::PathSecurityError& refusal) {
            throw core::ServiceError::validation(std::string(label) + refusal.what());
        }
    };
    checked("Invalid org: ", parts->first);
    checked("Invalid package: ", parts->second);

    const fs::path file = root / parts->first / parts->second;
    std::error_code failed;
    if (!fs::exists(file, failed)) return {};
    const fs::path canonical_file = fs::canonical(file, failed);
    if (failed) throw io_failure(failed);
    const fs::path canonical_root = fs::canonical(root, failed);
    if (failed) throw io_failure(failed);
    // Compared after both are canonical, since a symbolic link inside the index may lead out of it
    // even when both components are plain names.
    if (!core::model::is_within_root(canonical_file, canonical_root)) throw core::ServiceError::custom("Index path escapes registry directory");

    std::string text;
    try {
        text = foundation::files::read_file(canonical_file);
    } catch (const fs::filesystem_error& error) {
        throw io_failure(error.code());
    }
    if (!foundation::text::is_valid_utf8(text)) {
        throw core::ServiceError::io(core::IoError(std::make_error_code(std::errc::illegal_byte_sequence),
                                       "stream did not contain valid UTF-8"));
    }
    return core::registry_index::parse_index_lines(text, [&](const std::string& reason, std::string_view line) {
        core::logging::error(startup::kRegistryIndexLog, "Index file corruption detected for skill {}: Failed to parse entry: {} (line: {})",
                       id, reason, line);
    });
}

// Ends the whole listing, for failures of the root or of the walk; failures of a single skill do
// not come here.
[[noreturn]] void fail_scan(const core::ServiceError& error) {
    throw envelope::HttpApiError::internal(std::string("Failed to scan registry index: ") + error.what());
}

// The index files below the canonical root by skill id, a later file of an id replacing an
// earlier one.
std::map<std::string, std::vector<core::registry_index::IndexEntry>> scan_index(const fs::path& root, const RegistryIndexQuery& query) {
    std::error_code failed;
    const fs::path canonical_root = fs::canonical(root, failed);
    if (failed) fail_scan(io_failure(failed));
    std::map<std::string, std::vector<core::registry_index::IndexEntry>> found;
    fs::recursive_directory_iterator walk(canonical_root, failed);
    // increment reports through the error code instead of throwing; an error ends the loop and is
    // raised after it, so a partial result is not returned.
    for (; !failed && walk != fs::recursive_directory_iterator(); walk.increment(failed)) {
        const fs::directory_entry& entry = *walk;
        std::error_code unknown;  // a link to nothing is no folder; loading it reports it
        if (entry.is_directory(unknown) || entry.path().filename().native().starts_with('.')) continue;
        std::vector<std::string> components;
        for (const fs::path& component : entry.path().lexically_relative(canonical_root)) {
            if (foundation::text::is_valid_utf8(component.native())) components.push_back(component.native());
        }
        if (components.size() < 2) {
            core::logging::warn(startup::kRegistryIndexLog, "Skipping invalid path structure: {}", entry.path().native());
            continue;
        }
        // Only the first two components form the id: acme/lint below the root gives "acme/lint",
        // while a file lying directly in the root has one component and was skipped above.
        const std::string id = components[0] + "/" + components[1];
        const auto parts = core::registry_index::split_org_package(id);
        if (!parts) {
            core::logging::warn(startup::kRegistryIndexLog, "Skipping invalid skill_id format: {}", id);
            continue;
        }
        // Filtering before load_entries keeps the files of other scopes from being read.
        if (query.scope && *query.scope != parts->first) continue;
        try {
            std::vector<core::registry_index::IndexEntry> entries = load_entries(root, id);
            // An empty result adds no key, and leaves entries already found for the id in place.
            if (!entries.empty()) found[id] = std::move(entries);
        } catch (const core::ServiceError& error) {
            core::logging::error(startup::kRegistryIndexLog, "Failed to read index file for skill {}: {}", id, error.what());
        }
    }
    if (failed) fail_scan(io_failure(failed));
    return found;
}

// "2.0.0-rc.1" is a pre-release; a text that is not a version is not, so it stays listed when
// pre-releases are left out.
bool is_prerelease_version(const std::string& text) {
    try {
        return !foundation::semver::Version::parse(text).pre.empty();
    } catch (const foundation::semver::SemverError&) {
        return false;
    }
}

std::optional<foundation::semver::Version> parsed_version(const std::string& text) {
    try {
        return foundation::semver::Version::parse(text);
    } catch (const foundation::semver::SemverError&) {
        return std::nullopt;
    }
}

// Highest first; texts that are not versions after every version, descending among themselves.
bool ranks_higher(const core::registry_index::IndexEntry& a, const core::registry_index::IndexEntry& b) {
    const auto va = parsed_version(a.vers);
    const auto vb = parsed_version(b.vers);
    // Strictly greater, so two versions of equal precedence, such as 1.0.0+a and 1.0.0+b, rank
    // neither way and stable_sort keeps their file order.
    if (va && vb) return foundation::semver::compare_precedence(*va, *vb) > 0;
    if (va || vb) return va.has_value();
    return a.vers > b.vers;
}

nlohmann::ordered_json published_at(const core::registry_index::IndexEntry& entry) {
    if (!entry.published_at) return nullptr;
    try {
        return core::time::format_rfc3339_utc_offset(core::time::parse_rfc3339(*entry.published_at));
    } catch (const core::time::TimestampParseError&) {
        return nullptr;
    }
}

nlohmann::ordered_json summary(const std::string& id, const std::pair<std::string, std::string>& parts,
                               const core::registry_index::IndexEntry& chosen) {
    std::string description;
    if (chosen.metadata && chosen.metadata->description) description = *chosen.metadata->description;
    return {{"id", id},
            {"scope", parts.first},
            {"name", parts.second},
            {"description", description},
            {"latest_version", chosen.vers},
            {"published_at", published_at(chosen)}};
}

// Yanked versions are dropped first, and pre-releases unless asked for. With 1.0.0, 2.0.0-rc.1 and
// 1.2.0 in the file, none yanked, and a default query, the candidates are 1.0.0 and 1.2.0: one
// record with latest_version 1.2.0 and both in versions. With all_versions set, the same file
// gives two records.
void summarize(const std::string& id, const std::vector<core::registry_index::IndexEntry>& entries, const RegistryIndexQuery& query,
               Summaries& out) {
    // Dereferenced below without a test: scan_index splits each id the same way and keeps only
    // those that succeed.
    const auto parts = core::registry_index::split_org_package(id);
    std::vector<core::registry_index::IndexEntry> candidates;
    for (const core::registry_index::IndexEntry& entry : entries) {
        if (!entry.yanked && (query.include_pre_release || !is_prerelease_version(entry.vers))) {
            candidates.push_back(entry);
        }
    }
    if (query.all_versions) {
        std::vector<std::string> seen;
        for (const core::registry_index::IndexEntry& entry : candidates) {
            // The first entry of a version wins. In this mode latest_version holds each record's
            // own version.
            if (std::find(seen.begin(), seen.end(), entry.vers) != seen.end()) {
                core::logging::warn(startup::kRegistryIndexLog, "Duplicate version {} for skill {}, skipping", entry.vers, id);
                continue;
            }
            seen.push_back(entry.vers);
            out.push_back(summary(id, *parts, entry));
        }
        return;
    }
    // front() below needs an element, and a skill with nothing left to show gets no record.
    if (candidates.empty()) return;
    // Collected before sorting, so the versions stay in file order and only the choice of the
    // latest depends on rank.
    nlohmann::ordered_json versions = nlohmann::ordered_json::array();
    for (const core::registry_index::IndexEntry& entry : candidates) versions.push_back(entry.vers);
    std::stable_sort(candidates.begin(), candidates.end(), ranks_higher);
    nlohmann::ordered_json record = summary(id, *parts, candidates.front());
    record["versions"] = std::move(versions);
    out.push_back(std::move(record));
}

}  // namespace

RegistryIndexQuery read_registry_index_query(const framework::api::Request& request) {
    const framework::api::QueryParams params(request);
    RegistryIndexQuery query{.scope = params.value("scope"),
                             .all_versions = switch_on(params.value("all_versions")),
                             .include_pre_release = switch_on(params.value("include_pre_release"))};
    if (query.scope) check_scope(*query.scope);
    return query;
}

nlohmann::ordered_json list_registry_index(const fs::path& root, const RegistryIndexQuery& query) {
    Summaries summaries = Summaries::array();
    std::error_code failed;
    // A root that does not exist lists as empty instead of failing in scan_index, which needs a
    // canonical path.
    if (!fs::exists(root, failed)) return summaries;
    // The map walks ids in byte order, and each id's records stay in file order.
    for (const auto& [id, entries] : scan_index(root, query)) summarize(id, entries, query, summaries);
    return summaries;
}

framework::api::Handler registry_index_skills_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request& request) {
        const std::optional<fs::path>& root = served.service->config().registry_index_path;
        if (!root) throw envelope::HttpApiError::not_found("Registry index path not configured");
        const RegistryIndexQuery query = read_registry_index_query(request);
        // The body is the bare array, without the ApiResponse envelope. dump throws on strings
        // that are not valid UTF-8, so the checks on file text and path components must stay.
        return framework::api::Response::json(200, list_registry_index(*root, query).dump());
    });
}

}  // namespace plumewise::server::handlers
