#pragma once

namespace plumewise::cli {

/// The process's command context, shared by the handlers of the commands that use the core service.
class CliContext {};

}  // namespace plumewise::cli
