#pragma once

// The JSON block of an agent's or a model's reply, validated against a JSON Schema. The problems
// found are shown to the model in the next prompt, so their texts are part of the conversation.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace plumewise::agents::sdk::structured {

/// A reply whose block is missing, not JSON or not valid; also a schema that cannot be used.
/// `what()` is "validation failed: " and the errors joined with "; ".
class ValidationFailed : public std::runtime_error {
public:
    ValidationFailed(std::string response, std::vector<std::string> errors);

    const std::string& response() const noexcept { return response_; }  ///< the whole reply
    const std::vector<std::string>& errors() const noexcept { return errors_; }

private:
    std::string response_;
    std::vector<std::string> errors_;
};

/// The first "```json" block of `reply` (the whole reply when there is none, or when it is not
/// closed), trimmed, parsed and validated against `schema`, which is parsed and compiled anew on
/// each call. Throws ValidationFailed: "JSON parse error: ...", "Schema parse error: ...",
/// "Schema compilation error: ...", or one "<place>: <problem>" per violation, in the
/// validator's order.
nlohmann::json extract_json_block(std::string_view reply, std::string_view schema);

/// The JSON that extract_json_block finds in `reply`, parsed but not validated; a discarded value
/// when it is no JSON.
nlohmann::json parse_json_block(std::string_view reply);

}  // namespace plumewise::agents::sdk::structured
