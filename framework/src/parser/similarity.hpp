#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::framework::parser {

/// Jaro similarity of two texts, from 0 (nothing alike) to 1 (equal).
double jaro_similarity(std::string_view a, std::string_view b);

/// The candidate most like `word` when its similarity exceeds 0.7; the earlier candidate wins a tie.
std::optional<std::string> closest_name(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace plumewise::framework::parser
