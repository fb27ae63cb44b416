/*
 * Protects the manifest file against lost updates between reading it and writing it back. Callers
 * take the text snapshot before they load and edit the manifest; commit_manifest then compares
 * that text with the file under the writer lease and saves only on a match. The snapshot has to
 * come first, since a change made between the two reads then shows up as a mismatch.
 */
#include "handlers/manifest_commit.hpp"

#include <algorithm>
#include <cctype>

#include "plumewise/server/envelope/error_classification.hpp"
#include "plumewise/server/envelope/http_api_error.hpp"
#include "plumewise/core/manifest/manifest_loading.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/files/read_file.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::server::handlers {

namespace fs = std::filesystem;
using core::project_state::WriterLease;

namespace {

bool blank(const std::string& name) {
    return foundation::text::is_ascii_blank(name);
}

// The caller owns the returned lease and holds it until it calls release.
WriterLease acquire_lease(const startup::ServerState& state, std::string_view operation) {
    try {
        return WriterLease::acquire(state.project_root, state.skills_dir, operation);
    } catch (const core::ServiceError& error) {
        throw envelope::copy_service_error(error);
    }
}

}  // namespace

std::optional<std::string> read_manifest_snapshot(const fs::path& path) {
    try {
        return foundation::files::read_file_if_exists(path);
    } catch (const fs::filesystem_error& error) {
        throw envelope::HttpApiError::internal("Failed to read " + path.string() + ": " + error.code().message());
    }
}

// Reads the file anew instead of parsing the snapshot, so the loaded manifest can be newer than
// the snapshot; the comparison at commit catches that.
core::manifest::ProjectManifest load_served_manifest(const fs::path& path) {
    try {
        return core::with_context("Failed to load skill-project.toml: ", [&] { return core::manifest::load_project_manifest(path); });
    } catch (const core::ServiceError& error) {
        throw envelope::copy_service_error(error);
    }
}

void validate_group_names(const std::vector<std::string>& names) {
    if (std::any_of(names.begin(), names.end(), blank)) throw envelope::HttpApiError::bad_request("Group names must not be empty");
}

// Two empty optionals compare equal, so a file that was missing and still is passes. One created
// in the meantime does not, even if it has no text.
void ensure_manifest_unchanged(const fs::path& path, const std::optional<std::string>& snapshot) {
    if (read_manifest_snapshot(path) == snapshot) return;
    throw envelope::HttpApiError::conflict("Project state changed while the operation was being prepared; retry the request");
}

void commit_manifest(const startup::ServerState& state, const core::manifest::ProjectManifest& manifest,
                     const std::optional<std::string>& snapshot, std::string_view operation,
                     const ManifestCommitSeams& seams) {
    // Runs after the change is prepared and before the lease is held, the gap in which another
    // writer can still alter the file.
    if (seams.before_lease) seams.before_lease();
    WriterLease lease = acquire_lease(state, operation);
    // Kept instead of thrown at once, so that the release below runs on this path too and its own
    // failure can take precedence.
    std::optional<envelope::HttpApiError> failure;
    try {
        ensure_manifest_unchanged(state.project_file, snapshot);
        try {
            core::with_context("Failed to save skill-project.toml: ", [&] { manifest.save(state.project_file); });
        } catch (const core::ServiceError& error) {
            throw envelope::copy_service_error(error);
        }
    } catch (const envelope::HttpApiError& error) {
        failure = error;
    }
    // Called with the lease still held, after a successful save and after a recorded failure
    // alike.
    if (seams.before_release) seams.before_release(lease);
    try {
        std::move(lease).release();
    } catch (const core::ServiceError& error) {
        // The earlier failure is dropped here: the client hears about the lease instead.
        if (failure) throw envelope::copy_service_error(error);
        // Kept at 500, since the project stays locked; but the change happened.
        throw envelope::HttpApiError::internal("skill-project.toml was saved, but the writer lease could not be released: " +
                                     std::string(error.what()));
    }
    // Reached only once the lease is released, so a client that retries after a conflict does not
    // meet this request's lease.
    if (failure) throw *failure;
}

}  // namespace plumewise::server::handlers
