#pragma once

// The console's pages may not be framed: a page of another site framing a writable console
// could lead a click onto one of its buttons. Nor may they load anything from elsewhere: a
// skill's Markdown naming a remote image would tell its host whenever the skill is opened.

#include "plumewise/framework/api/request.hpp"

namespace plumewise::server::console {

/// Adds `Content-Security-Policy: default-src 'self'; img-src 'self' data:; frame-ancestors
/// 'none'` (with `style-src 'unsafe-inline'` before frame-ancestors on the /dashboard route, whose
/// page carries its style sheet inline) and `X-Frame-Options: DENY` (for browsers without
/// frame-ancestors) to every answer of the wrapped handler.
framework::api::Layer console_policy_layer();

}  // namespace plumewise::server::console
