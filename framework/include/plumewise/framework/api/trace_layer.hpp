#pragma once

// Request instrumentation: events per answered request. Events carry the method, the path, the
// route and the status, never headers, bodies or the query.

#include <chrono>
#include <string>
#include <string_view>

#include "plumewise/framework/api/request.hpp"

namespace plumewise::framework::api {

/// The target of the framework's request events.
inline constexpr std::string_view kApiLogTarget = "hearthdeck::api";

/// An elapsed time with its unit as the request events show it: "1.523ms", "250µs", "2.5s".
std::string format_elapsed(std::chrono::nanoseconds elapsed);

/// The framework's instrumentation of one part of the layout: after each answer an information
/// event "{surface} {METHOD} {path} -> {status} {reason} ({elapsed})" under kApiLogTarget, the
/// path as received, and a debug event with the request's `http.request` span and its fields.
Layer api_trace_layer(std::string surface);

/// An application's instrumentation under its own `target`: debug events when a request starts
/// and when it is answered (status and latency in milliseconds), and an error event for answers
/// from 500 to 599.
Layer http_trace_layer(std::string target);

}  // namespace plumewise::framework::api
