#pragma once

// The console's pages may not be framed: a page of another site framing a writable console
// could lead a click onto one of its buttons.

#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::http {

/// Adds `Content-Security-Policy: frame-ancestors 'none'` and `X-Frame-Options: DENY` (for
/// browsers without the former) to every answer of the wrapped handler.
framework::api::Layer no_framing_layer();

}  // namespace plumewise::server::http
