#pragma once

#include <cstddef>

#include "plumewise/foundation/http/redirect_policy.hpp"

namespace plumewise::core::managed {

/// The most redirects one request of the managed-state client follows.
inline constexpr std::size_t kManagedMaxRedirects = 9;

/// The redirect rule of the client that downloads managed state: a request is never moved off
/// https ("refused a redirect to {url}: only https:// is followed", user information in the URL
/// hidden), and the redirect after the ninth fails with "too many redirects". The scheme is
/// checked first.
inline foundation::http::RedirectPolicy managed_redirect_policy() {
    return foundation::http::https_only_redirects(kManagedMaxRedirects);
}

}  // namespace plumewise::core::managed
