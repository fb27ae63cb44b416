#pragma once

// The checks and comparisons managed mode applies to the links and digests of a state.

#include <optional>
#include <string>
#include <string_view>

#include "plumewise/core/managed/managed_settings.hpp"
#include "plumewise/core/managed/managed_state.hpp"

namespace plumewise::core::managed {

/// Throws the Refused error "<quoted text> isn't a content digest in the current form
/// (sha256-tree-v2)" unless `text` is "sha256-tree-v2:" and 64 lower-case hex digits.
void check_content_digest(std::string_view text);

/// Throws the Refused error "<label> <quoted text> isn't an https:// URL" unless `text` is an
/// https URL with a host.
void check_https_url(std::string_view label, std::string_view text);

/// Whether `text` names the configured source: the same URL once both are written in their one
/// form, or the same path component by component (a trailing separator doesn't matter).
bool source_matches(const ManagedSource& source, std::string_view text);

/// The source as messages show it: the URL's written form, or the path (empty when the path
/// isn't valid UTF-8).
std::string source_display(const ManagedSource& source);

/// Whether `text` is an https URL on the origin (scheme, host, port) of a URL source; never for a
/// path source.
bool is_on_source_origin(const ManagedSource& source, std::string_view text);

/// The state's request link for content with `digest`: request_url with every "{digest}"
/// replaced by the percent-encoded digest, when that lies on the source's origin.
std::optional<std::string> request_link_for_digest(const ManagedState& state, const ManagedSource& source,
                                                   std::string_view digest);

}  // namespace plumewise::core::managed
