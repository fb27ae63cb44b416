#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/semver/semver.hpp"

namespace plumewise::core::model {

/// Reads a version requirement as users write it: blank, "*" and "latest" (any case) accept any
/// version; a bare complete version pins it ("1.2.3" is "=1.2.3"); anything else is read by the
/// requirement syntax, where a partial version is a caret requirement ("1.2" is "^1.2").
/// Throws a validation error "Invalid constraint format: {trimmed text}"; callers that quote it
/// put their words in front with `with_context`.
foundation::semver::VersionReq parse_version_requirement(std::string_view text);

/// The one version a requirement admits: "major.minor.patch" (with "-" and the pre-release when
/// there is one) for a single exact comparator that gives minor and patch; none for any other
/// requirement ("^1.2.3", "=1.2", a range, any version).
std::optional<std::string> exact_version_of_requirement(const foundation::semver::VersionReq& requirement);

}  // namespace plumewise::core::model
