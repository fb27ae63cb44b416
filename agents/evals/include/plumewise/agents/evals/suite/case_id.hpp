#pragma once

#include <string_view>

namespace plumewise::agents::evals::suite {

/// Whether a case id can name a folder of the run directory directly inside its parent: not
/// empty, not "." or "..", and holding no "/", "\" or NUL. Other characters, ":" among them, are
/// allowed.
bool is_plain_folder_name(std::string_view id);

}  // namespace plumewise::agents::evals::suite
