#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/model/origin.hpp"

namespace plumewise::core {

/// Why a ZIP URL is refused, with the URL shown redacted: a user name or password in it would be
/// written to the project files and shown in messages. None when the URL carries no user information.
std::optional<std::string> zip_url_refusal(std::string_view url);

/// The origin of a ZIP URL; throws OriginReadError (InvalidValue) when zip_url_refusal refuses it.
ZipUrlOrigin make_zip_url_origin(std::string url);

}  // namespace plumewise::core
