#pragma once

namespace plumewise::cli {

/// Sends what libraries log through spdlog's default logger (the command framework among them)
/// through the process's log filter to standard error, instead of straight to standard output.
/// Call once, after logging is set up.
void route_library_logs_through_filter();

}  // namespace plumewise::cli
