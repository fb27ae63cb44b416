#pragma once

#include <string_view>

namespace plumewise::core::storage {

/// Refuses a GitHub browser tree URL given where git needs a clone URL, showing the clone URL,
/// subdirectory and branch to write instead. Throws ServiceError InvalidOperation; any other URL
/// passes.
void reject_github_browser_url(std::string_view url);

}  // namespace plumewise::core::storage
