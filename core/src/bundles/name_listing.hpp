#pragma once

// Names shown in a refusal: sorted, and capped so a huge archive cannot flood the message.

#include <string>
#include <vector>

namespace plumewise::core::bundles {

/// The names in byte order joined with ", "; past the first five, ", …" stands for the rest.
std::string capped_name_list(std::vector<std::string> names);

}  // namespace plumewise::core::bundles
