#pragma once

// The names of the scratch folders a trial makes in the system's temporary folder. Each carries
// its run's process (foundation::files::create_owned_temp_folder), so that what a killed run
// left can be told from what a running one still uses.

#include <string_view>

namespace plumewise::agents::evals::isolation {

/// An isolated trial's workspace.
inline constexpr std::string_view kWorkspaceFolderPrefix = "plumewise-eval-";
/// The sessions of a built-in agent trial.
inline constexpr std::string_view kSessionsFolderPrefix = "plumewise-eval-sessions-";

}  // namespace plumewise::agents::evals::isolation
