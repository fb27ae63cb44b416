/*
 * Builds requests that carry the credential to the source's own origin and no other, and turns
 * size limits, the stored refusals and state errors into the forms callers work with.
 */
#include "plumewise/core/managed/managed_run_utils.hpp"

#include "plumewise/core/managed/managed_links.hpp"

namespace plumewise::core::managed {

foundation::http::Request managed_request(const ManagedHttpContext& context, foundation::http::Method method,
                                         std::string url) {
    foundation::http::Request request{.method = method, .url = std::move(url)};
    // Tests request.url because url was moved from above. credential_origin goes with the header,
    // so the request records the origin its secret was attached for.
    if (context.credential && is_on_source_origin(context.source, request.url)) {
        request.headers.push_back({.name = "Authorization", .value = *context.credential, .secret = true});
        request.credential_origin = context.source.url()->origin().text();
    }
    return request;
}

std::string too_large_message(std::string_view what, std::size_t limit_bytes) {
    // Integer division gives whole MiB: 5242880 bytes read as 5 MiB, and a remainder is dropped.
    return std::string(what) + " is larger than " + std::to_string(limit_bytes / (1024 * 1024)) + " MiB";
}

Refusals read_user_refusals(const std::filesystem::path& data_dir) { return read_refusals(refusals_json_path(data_dir)); }

ServiceError managed_error_to_service_error(const ManagedStateError& error) {
    if (error.kind() == ManagedStateError::Kind::Settings) return ServiceError::config(error.what());
    return ServiceError::validation(error.what());
}

}  // namespace plumewise::core::managed
