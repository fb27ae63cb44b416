#pragma once

#include "plumewise/core/manifest/project_manifest.hpp"

namespace plumewise::core::manifest {

/// Schema 2 keeps repository, subdirectory and ref apart, so a git origin written as a GitHub
/// browser tree URL is refused with the form to write instead. Throws a manifest parse error.
void refuse_github_tree_urls(const ProjectManifest& manifest);

}  // namespace plumewise::core::manifest
