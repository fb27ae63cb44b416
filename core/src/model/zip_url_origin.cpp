/*
 * Builds the origin for a ZIP URL and turns away one that carries a user name or password; the
 * test returns its message as text, so other callers can raise it themselves.
 */
#include "plumewise/core/model/zip_url_origin.hpp"

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/http/url.hpp"

namespace plumewise::core::model {

std::optional<std::string> zip_url_refusal(std::string_view url, std::string_view advice) {
    // Any "@" in the authority counts, an empty user part ("https://@host") too.
    if (foundation::http::without_userinfo(url) == url) return std::nullopt;
    // The URL is quoted in redacted form, so the message does not repeat the password it complains
    // about.
    return "ZIP URLs may not carry a user name or password ('" + foundation::http::redact_url(url) + "'); " +
           std::string(advice);
}

ZipUrlOrigin make_zip_url_origin(std::string url) {
    if (std::optional<std::string> refusal = zip_url_refusal(url)) {
        throw ServiceError::validation(*refusal);
    }
    return ZipUrlOrigin{.url = std::move(url)};
}

}  // namespace plumewise::core::model
