#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace plumewise::core::model {

/// Called for each file after its size was read from the open file and before its bytes are.
using AfterSizeRead = std::function<void(const std::filesystem::path&)>;

/// content_digest_v2 with a call between the size reading and the reading of each file, so that
/// tests can change a file at exactly that point.
std::string content_digest_v2_observed(const std::filesystem::path& root, const AfterSizeRead& after_size_read);

}  // namespace plumewise::core::model
