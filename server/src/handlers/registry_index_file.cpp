/*
 * Serves the index file of one skill as it stands on disk. The route resolves the requested id to
 * a canonical path below the configured registry root, reads that file, and returns its text
 * unchanged once it has passed a UTF-8 check.
 */
#include <algorithm>
#include <string>
#include <system_error>

#include "handlers/route_support.hpp"
#include "plumewise/server/handlers/registry_index_routes.hpp"
#include "plumewise/core/model/path_safety.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::server::handlers {

namespace {

namespace fs = std::filesystem;

bool is_not_found(const std::error_code& code) { return code == std::errc::no_such_file_or_directory; }

// Both paths are canonicalized, which resolves symbolic links and "..", so the containment test
// compares real locations. It matters also for an absolute id, since joining one to the root
// replaces the root altogether.
fs::path confined_index_file(const fs::path& root, const std::string& skill_id) {
    std::error_code failed;
    const fs::path canonical_root = fs::canonical(root, failed);
    if (failed) throw envelope::HttpApiError::internal("Failed to canonicalize registry path: " + failed.message());
    const fs::path file = fs::canonical(root / skill_id, failed);
    // canonical fails on a path that does not exist, so a missing file is recognized here, before
    // the containment test.
    if (is_not_found(failed)) throw envelope::HttpApiError::not_found("Index file not found for skill: " + skill_id);
    if (failed) throw envelope::HttpApiError::internal("Failed to canonicalize index path: " + failed.message());
    if (!core::model::is_within_root(file, canonical_root)) throw envelope::HttpApiError::bad_request("Invalid skill ID: " + skill_id);
    return file;
}

}  // namespace

framework::api::Handler registry_index_file_route(const std::shared_ptr<const startup::ServerState>& state) {
    return answering(state, [](const startup::ServerState& served, framework::api::Request& request) {
        const std::optional<fs::path>& root = served.service->config().registry_index_path;
        if (!root) throw envelope::HttpApiError::internal("Registry index path not configured");
        const std::string skill_id = request.param("skill_id");
        const fs::path file = confined_index_file(*root, skill_id);
        std::string text;
        try {
            text = foundation::files::read_file(file);
        } catch (const fs::filesystem_error& error) {
            // The file can disappear after its path was resolved; that gives the same answer as a
            // file that was never there.
            if (is_not_found(error.code())) throw envelope::HttpApiError::not_found("Index file not found for skill: " + skill_id);
            throw envelope::HttpApiError::internal("Failed to read index file: " + error.code().message());
        }
        if (!foundation::text::is_valid_utf8(text)) {
            throw envelope::HttpApiError::internal("Failed to read index file: stream did not contain valid UTF-8");
        }
        return framework::api::Response::json(200, std::move(text));
    });
}

}  // namespace plumewise::server::handlers
