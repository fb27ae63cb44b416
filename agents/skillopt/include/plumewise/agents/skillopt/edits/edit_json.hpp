#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "plumewise/agents/skillopt/edits/edit.hpp"

namespace plumewise::agents::skillopt::edits {

/// {"op", "target", "content", "impact"} in that order, none as null.
nlohmann::ordered_json edit_to_json(const Edit& edit);
nlohmann::ordered_json patch_to_json(const Patch& patch);

/// Reads an edit object, or an array of exactly its four values in field order; unknown keys pass.
/// Throws foundation::json::JsonReadError.
Edit edit_from_json(const nlohmann::json& value);
/// An array of edits, every one of them valid. Throws foundation::json::JsonReadError.
Patch patch_from_json(const nlohmann::json& value);

/// The valid edits among the elements of an optimizer reply's `edits` array, in their order;
/// an element that does not read as an edit is passed over, and none stops the reading.
Patch read_reply_edits(const std::vector<nlohmann::json>& elements);

}  // namespace plumewise::agents::skillopt::edits
