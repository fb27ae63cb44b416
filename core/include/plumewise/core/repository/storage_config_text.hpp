#pragma once

// The storage description of a repository as `repo info` shows it: a structure dump.

#include <string>

#include "plumewise/core/repository_definition/repository_definition.hpp"

namespace plumewise::core::repository {

/// `StorageConfig { storage_type: "s3", repository: None, bucket: Some("b"), region: None,
/// endpoint: None, base_url: None }`, texts quoted with their escapes.
std::string storage_config_text(const StorageConfig& storage);

}  // namespace plumewise::core::repository
