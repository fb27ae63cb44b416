#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "plumewise/agents/skillopt/edits/edit.hpp"

namespace plumewise::agents::skillopt::edits {

/// The new document, or why the edit was not applied.
using EditOutcome = std::variant<std::string, EditError>;

/// Applies `edit` to `text` outside its protected region. `append` adds its content just before
/// the first BEGIN marker (or at the end); the anchored operations find their target with
/// find_whitespace_tolerant and refuse a match that starts at or after that marker. Nothing is
/// put around the content. Byte offsets throughout; `text` is not changed.
EditOutcome apply_edit(std::string_view text, const Edit& edit);

/// The byte range [first, second) of the first match of `needle` in `text`: the exact text first,
/// else the match once every run of ASCII white space (tab, line feed, form feed, carriage return,
/// blank) in both is one blank, mapped back onto `text`. An empty needle matches nothing.
std::optional<std::pair<std::size_t, std::size_t>> find_whitespace_tolerant(std::string_view text,
                                                                          std::string_view needle);

/// `text` unchanged when it holds the BEGIN marker, else with an empty protected region appended
/// on a line of its own.
std::string ensure_protected_region(std::string_view text);

}  // namespace plumewise::agents::skillopt::edits
