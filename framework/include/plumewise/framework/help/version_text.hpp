#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plumewise::framework::help {

/// "{name} {version} ({commit})", or "{name} {version}" when there is no usable build commit.
/// The commit is trimmed; it is kept when it has 7 to 40 hexadecimal digits and nothing else,
/// otherwise dropped with a warning event. An absent or empty commit is dropped silently.
std::string format_version_text(std::string_view name, std::string_view version,
                                const std::optional<std::string>& git_sha);

}  // namespace plumewise::framework::help
