#pragma once

#include <string_view>

#include "plumewise/core/repository_definition/repository_definition.hpp"

namespace plumewise::core::repository {

/// A cloned project can name any variable of the user's environment, so the first read of each
/// such variable in the process says which one and where its value goes. Nothing for a
/// definition of the user's own or one without an environment variable.
void note_project_env_var(const RepositoryDefinition& definition, std::string_view index_url);

}  // namespace plumewise::core::repository
