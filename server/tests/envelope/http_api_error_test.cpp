/*
 * Pins how each error factory maps to an HTTP status and a code string, and the exact JSON text
 * the error is answered with. One test walks a table of factories, the other compares whole
 * bodies, so a moved, added or missing key fails it.
 */
#include "plumewise/server/envelope/http_api_error.hpp"

#include <string>

#include <gtest/gtest.h>

namespace plumewise::server::envelope {
namespace {

TEST(HttpApiError, EachKindHasItsStatusAndCode) {
    struct Case {
        HttpApiError error;
        int status;
        const char* code;
    };
    // Several kinds share a status: bad_request and validation both give 400, internal and service
    // both 500. Only the code tells them apart.
    const Case cases[] = {
        {HttpApiError::unauthorized("m"), 401, "UNAUTHORIZED"},
        {HttpApiError::forbidden("m"), 403, "FORBIDDEN"},
        {HttpApiError::bad_request("m"), 400, "BAD_REQUEST"},
        {HttpApiError::validation({}), 400, "VALIDATION_ERROR"},
        {HttpApiError::not_found("m"), 404, "NOT_FOUND"},
        {HttpApiError::conflict("m"), 409, "CONFLICT"},
        {HttpApiError::internal("m"), 500, "INTERNAL_SERVER_ERROR"},
        {HttpApiError::service("m"), 500, "SERVICE_ERROR"},
        {HttpApiError::service_unavailable("m"), 503, "SERVICE_UNAVAILABLE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.status(), c.status) << c.code;
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.into_response().status, c.status) << c.code;
    }
}

TEST(HttpApiError, AnswersWithTheErrorBodyInKeyOrder) {
    const HttpErrorResponse not_found = HttpApiError::not_found("x").into_response();
    EXPECT_EQ(not_found.content_type, "application/json");
    EXPECT_EQ(not_found.body, R"({"error":{"code":"NOT_FOUND","details":null,"message":"x"},"success":false})");

    // Without any field errors, details is still an object, {}, where not_found gives null.
    const HttpApiError empty = HttpApiError::validation({});
    EXPECT_EQ(empty.message(), "Validation failed");
    EXPECT_EQ(empty.into_response().body,
              R"({"error":{"code":"VALIDATION_ERROR","details":{},"message":"Validation failed"},"success":false})");

    // The input names origin before groups, but the body sorts the field names. The messages of
    // one field keep their given order: "is empty" stays before "is blank".
    const HttpApiError fields = HttpApiError::validation({{"origin", {"is empty", "is blank"}}, {"groups", {"null"}}});
    EXPECT_EQ(fields.into_response().body,
              R"({"error":{"code":"VALIDATION_ERROR","details":{"groups":["null"],"origin":["is empty","is blank"]},)"
              R"("message":"Validation failed"},"success":false})");
}

}  // namespace
}  // namespace plumewise::server::envelope
