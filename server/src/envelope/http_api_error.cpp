/*
 * Turns an HttpApiError into its status, code and JSON body. The error's kind selects a row in one
 * table, and status() and code() both read that row, so the two cannot disagree.
 */
#include <array>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "plumewise/server/envelope/http_api_error.hpp"

namespace plumewise::server::envelope {

namespace {

struct KindFacts {
    int status;
    std::string_view code;
};

// In the order of HttpApiError::Kind.
constexpr std::array<KindFacts, 9> kKindFacts = {{
    {401, "UNAUTHORIZED"},
    {403, "FORBIDDEN"},
    {400, "BAD_REQUEST"},
    {400, "VALIDATION_ERROR"},
    {404, "NOT_FOUND"},
    {409, "CONFLICT"},
    {500, "INTERNAL_SERVER_ERROR"},
    {500, "SERVICE_ERROR"},
    {503, "SERVICE_UNAVAILABLE"},
}};

// The kind's number is the row index. A kind added in the middle needs its row at the same
// position, or later kinds answer with a neighbour's status and code.
const KindFacts& facts_of(HttpApiError::Kind kind) { return kKindFacts[static_cast<std::size_t>(kind)]; }

}  // namespace

HttpApiError HttpApiError::validation(FieldErrors fields) {
    HttpApiError error(Kind::Validation, "Validation failed");
    error.fields_ = std::move(fields);
    return error;
}

int HttpApiError::status() const { return facts_of(kind_).status; }

std::string_view HttpApiError::code() const { return facts_of(kind_).code; }

HttpErrorResponse HttpApiError::into_response() const {
    // nlohmann's default object keeps its keys sorted, which is the order this body is read in.
    nlohmann::json details = nullptr;
    // Only a validation error carries details, its field errors; for the other kinds the key is
    // still written, as null.
    if (kind_ == Kind::Validation) details = nlohmann::json(fields_);
    const nlohmann::json body = {
        {"success", false},
        {"error", {{"code", std::string(code())}, {"message", what()}, {"details", std::move(details)}}},
    };
    return {.status = status(), .content_type = "application/json", .body = body.dump()};
}

}  // namespace plumewise::server::envelope
