#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace plumewise::foundation::process {

/// The executable file that `program` names: searched in the folders of `path_variable`
/// (colon-separated) when it holds no "/", else `program` itself relative to `working_dir`.
/// None when there is no such executable file.
std::optional<std::filesystem::path> find_program(std::string_view program, std::optional<std::string_view> path_variable,
                                                  const std::filesystem::path& working_dir);

}  // namespace plumewise::foundation::process
