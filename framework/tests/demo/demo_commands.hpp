#pragma once

#include <string>

#include "plumewise/framework/app/app_builder.hpp"

namespace plumewise::framework::demo {

/// The demo application "demo 1.2.3": the groups skill (add, list, remove) and repo (list, alias
/// ls) in their help categories, a built-in namespace `cli`, the global flag --verbose (-v) and
/// two environment variables. Each command prints the path it matched and its values.
app::AppBuilder demo_builder();

/// A command with nothing but a summary, for trying registrations beside the demo's own.
command::CommandEntry bare_command(std::string id);

}  // namespace plumewise::framework::demo
