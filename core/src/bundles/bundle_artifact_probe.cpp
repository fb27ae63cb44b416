/*
 * Fetches a bundle archive over HTTP into a scratch folder of its own, and decides whether a local
 * zip is a bundle. Detection extracts the archive, looks for a `bundle` key in its
 * skill-project.toml and checks that manifest in full before answering true. On true it offers the
 * extraction to bundle_extraction, so the read that follows need not unpack the same file again. A
 * false answer means "not a bundle", while a damaged manifest is an exception.
 */
#include "plumewise/core/bundles/bundle_artifact_probe.hpp"

#include <string>
#include <system_error>

#include <plumewise/version.hpp>
#include <toml++/toml.h>

#include "bundles/bundle_extraction.hpp"
#include "plumewise/core/bundles/bundle_manifest.hpp"
#include "plumewise/core/cache/zip_extract.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/core/install/zip_url_fetch.hpp"
#include "plumewise/core/model/io_failure.hpp"
#include "plumewise/core/model/project_files.hpp"
#include "plumewise/core/model/read_text_file.hpp"
#include "plumewise/core/storage/package_scratch.hpp"
#include "plumewise/core/toml/error.hpp"
#include "plumewise/core/toml/parse.hpp"
#include "plumewise/foundation/http/client.hpp"

namespace plumewise::core::bundles {

namespace fs = std::filesystem;
namespace http = foundation::http;

namespace {

storage::TempCheckout new_private_folder() {
    std::error_code error;
    fs::path folder = storage::create_package_scratch(storage::kBundleScratchPrefix, error);
    model::throw_if_failed(error);
    return storage::TempCheckout(std::move(folder));
}

http::Client artifact_client(const ArtifactDownloadLimits& limits) {
    return http::Client(http::ClientOptions{.user_agent = "plumewise/" + std::string(kVersion),
                                            .connect_timeout = limits.connect_timeout,
                                            .idle_timeout = limits.idle_timeout,
                                            .total_timeout = limits.total_timeout,
                                            .low_speed = install::zip_url_low_speed(),
                                            .max_body_bytes = limits.max_body_bytes,
                                            .redirects = http::https_only_redirects(10)});
}

[[noreturn]] void refuse_download(std::string_view verb, std::string_view url, std::string_view detail) {
    throw ArtifactDownloadError("Failed to " + std::string(verb) + " '" + std::string(url) + "': " + std::string(detail));
}

}  // namespace

bool has_https_prefix(std::string_view text) { return text.starts_with("https://"); }

// The returned object owns the folder, and the archive lies in it under kDownloadedArtifactName.
// The caller must keep the object for as long as it uses the file.
storage::TempCheckout download_bundle_artifact(std::string_view url, const ArtifactDownloadLimits& limits) {
    storage::TempCheckout folder = new_private_folder();
    const http::Client client = artifact_client(limits);
    http::Response response;
    try {
        response = client.download(http::Request{.url = std::string(url)}, folder.path() / kDownloadedArtifactName);
    } catch (const http::HttpError& error) {
        // A failure while the body was arriving reads "Failed to read"; other transport failures
        // read "Failed to download".
        refuse_download(error.is_body_failure() ? "read" : "download", url, error.what());
    }
    // The client hands an HTTP error back as an ordinary response, so without this test the body
    // of a 404 page would be returned as the archive.
    if (response.status >= 400) {
        refuse_download("download", url, "HTTP status " + std::to_string(response.status));
    }
    return folder;
}

bool detect_bundle_artifact(const fs::path& path) {
    if (path.extension() != ".zip") return false;
    struct ::stat before {};
    // Taken before extraction, so that a write to the archive during or after unpacking shows up
    // as a different signature when the extraction is claimed.
    const bool signed_before = archive_signature(path, before);
    storage::TempCheckout extracted = extract_bundle_zip(path);

    const fs::path manifest_path = extracted.path() / model::kProjectManifestFileName;
    std::error_code ignored;
    // A status error leaves this false as well, and the zip then counts as an ordinary archive.
    if (!fs::is_regular_file(manifest_path, ignored)) return false;
    const std::string text = model::read_text_file(manifest_path);
    if (const std::optional<std::string> problem = utf8_problem(text)) {
        throw ServiceError::validation("Invalid archive skill-project.toml: " + *problem);
    }
    ::toml::table document;
    try {
        document = toml::parse_toml(text);
    } catch (const ServiceError& error) {
        if (error.kind() != ServiceError::Kind::TomlRead) throw;
        // The archive's own file is named; the position within it is left out.
        throw ServiceError::validation("Invalid archive skill-project.toml: " + toml::read_problem(error));
    }
    if (!document.contains("bundle")) return false;
    // The result is dropped; the call is made so that a malformed bundle throws here instead of
    // being reported as detected.
    parse_bundle_project(text);
    // The read of the bundle that follows takes this extraction instead of making its own.
    if (signed_before) hand_on_extraction(path, before, std::move(extracted));
    return true;
}

}  // namespace plumewise::core::bundles
