#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/model/origin.hpp"

namespace plumewise::core::model {

/// The advice for a zip-url repository, which takes no auth block: its credential belongs in the
/// query of a pre-signed URL.
inline constexpr std::string_view kZipRepositoryAdvice = "use a pre-signed URL instead";

/// Why a ZIP URL is refused, with the URL shown redacted and `advice` after it: a user name or
/// password in it would be written to the project files, shown in messages and sent as Basic auth
/// to any host. None when the URL carries no user information.
std::optional<std::string> zip_url_refusal(
    std::string_view url, std::string_view advice = "give credentials through a repository's auth settings instead");

/// The origin of a ZIP URL; throws ServiceError (Validation) when zip_url_refusal refuses it.
ZipUrlOrigin make_zip_url_origin(std::string url);

}  // namespace plumewise::core::model
