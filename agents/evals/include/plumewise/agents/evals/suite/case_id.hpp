#pragma once

#include <string_view>

namespace plumewise::agents::evals::suite {

/// Whether a case id can name a folder of the run directory directly inside its parent: not
/// empty, not "." or "..", and holding no "/", "\" or NUL. Other characters, ":" among them, are
/// allowed.
bool is_plain_folder_name(std::string_view id);

/// Whether a case id is a name the agent folder of a run uses itself ("summary.json",
/// "workspaces"), so a case folder of that name would take its place.
bool names_run_folder_file(std::string_view id);

}  // namespace plumewise::agents::evals::suite
