/*
 * Pulls a JSON value out of an agent's free-text reply and, if asked, checks it against a JSON
 * schema. Both entry points find the text in the same way: the first fenced json block if it is
 * closed, otherwise the whole reply. extract_json_block reports each failure as a ValidationFailed
 * that carries the full reply, while parse_json_block reports bad JSON through its return value.
 */
#include "plumewise/agents/sdk/structured/json_block.hpp"

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

#include "plumewise/foundation/text/join.hpp"
#include "plumewise/foundation/text/utf8.hpp"

namespace plumewise::agents::sdk::structured {

namespace {

constexpr std::string_view kOpeningFence = "```json";
constexpr std::string_view kClosingFence = "```";

// Returns a view into reply, so reply must outlive it. An opening fence without a closing one is
// ignored, and the whole reply is then the candidate.
std::string_view candidate_text(std::string_view reply) {
    const std::size_t opening = reply.find(kOpeningFence);
    if (opening == std::string_view::npos) return reply;
    std::string_view block = reply.substr(opening + kOpeningFence.size());
    if (block.starts_with("\r\n")) {
        block.remove_prefix(2);
    } else if (block.starts_with('\n')) {
        block.remove_prefix(1);
    }
    const std::size_t closing = block.find(kClosingFence);
    return closing == std::string_view::npos ? reply : block.substr(0, closing);
}

std::string_view block_text(std::string_view reply) {
    return foundation::text::trim_unicode_white_space(candidate_text(reply));
}

[[noreturn]] void fail(std::string_view reply, std::string error) {
    throw ValidationFailed(std::string(reply), {std::move(error)});
}

/// "<place>: <problem>" for every violation, the place being the validator's context path.
std::vector<std::string> violations(const valijson::Schema& schema, const nlohmann::json& value) {
    // Passing a results object makes the validator collect violations instead of only answering
    // yes or no; they are then popped one at a time until none is left.
    valijson::Validator validator;
    valijson::ValidationResults results;
    const valijson::adapters::NlohmannJsonAdapter target(value);
    if (validator.validate(schema, target, &results)) return {};
    std::vector<std::string> messages;
    valijson::ValidationResults::Error error;
    while (results.popError(error)) {
        std::string place;
        for (const std::string& part : error.context) place += part;
        messages.push_back(place + ": " + error.description);
    }
    return messages;
}

}  // namespace

// The base class is initialised first, so the message is joined from errors before the last
// initialiser moves them away.
ValidationFailed::ValidationFailed(std::string response, std::vector<std::string> errors)
    : std::runtime_error("validation failed: " + foundation::text::join(errors, "; ")), response_(std::move(response)), errors_(std::move(errors)) {}

// With exceptions turned off, bad JSON gives a discarded value, so callers must test
// is_discarded() before using the result.
nlohmann::json parse_json_block(std::string_view reply) {
    return nlohmann::json::parse(block_text(reply), nullptr, false);
}

// The reply is parsed before the schema, so if both are malformed the error names the reply.
// Schema problems are thrown as the same type and differ only in the message prefix.
nlohmann::json extract_json_block(std::string_view reply, std::string_view schema_text) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(block_text(reply));
    } catch (const nlohmann::json::exception& error) {
        fail(reply, std::string("JSON parse error: ") + error.what());
    }
    nlohmann::json schema_document;
    try {
        schema_document = nlohmann::json::parse(schema_text);
    } catch (const nlohmann::json::exception& error) {
        fail(reply, std::string("Schema parse error: ") + error.what());
    }
    valijson::Schema schema;
    try {
        valijson::SchemaParser parser;
        parser.populateSchema(valijson::adapters::NlohmannJsonAdapter(schema_document), schema);
    } catch (const std::exception& error) {
        fail(reply, std::string("Schema compilation error: ") + error.what());
    }
    std::vector<std::string> errors = violations(schema, value);
    // Thrown directly because fail() takes a single message, whereas here every violation is kept
    // as its own entry.
    if (!errors.empty()) throw ValidationFailed(std::string(reply), std::move(errors));
    return value;
}

}  // namespace plumewise::agents::sdk::structured
