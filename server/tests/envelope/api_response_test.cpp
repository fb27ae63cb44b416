/*
 * Checks the JSON that clients of the API receive, for successes, guard refusals and errors. The
 * cases run through one table, and the bodies are compared as exact text, so key order, null
 * members and spacing count as part of the contract.
 */
#include "plumewise/server/envelope/api_response.hpp"

#include <gtest/gtest.h>

namespace plumewise::server::envelope {
namespace {

// Envelopes keep declaration order; HttpApiError bodies are sorted. Both sit side by side here
// because the two orders are easy to mix up.
TEST(ApiResponse, EnvelopesKeepDeclarationOrderWhileErrorBodiesAreSorted) {
    struct Case {
        std::string name;
        framework::api::Response response;
        int status;
        std::string body;
    };
    // Payload keys stay as given, "b" before "a", and unset meta members appear as null instead of
    // being left out. In the error bodies "error" comes before "success", and "limit" before
    // "query" although query was given first; the messages inside a field keep their order, "b"
    // then "a". An empty validation has {} as details, where the other errors have null.
    const std::vector<Case> cases = {
        {"empty success", ApiResponse::ok(nullptr).into_response(), 200,
         R"({"success":true,"data":null,"error":null,"meta":null})"},
        {"payload and partial meta", ApiResponse::ok({{"b", 1}, {"a", 2}}, ResponseMeta{.total_count = 7}).into_response(),
         200,
         R"({"success":true,"data":{"b":1,"a":2},"error":null,"meta":{"totalCount":7,"page":null,"pageSize":null,"hasNext":null}})"},
        {"full meta", ApiResponse::ok(nlohmann::ordered_json::array(), ResponseMeta{1, 2, 3, false}).into_response(), 200,
         R"({"success":true,"data":[],"error":null,"meta":{"totalCount":1,"page":2,"pageSize":3,"hasNext":false}})"},
        {"guard refusal", forbidden_envelope("write operations disabled; start server with --enable-write"), 403,
         R"({"success":false,"data":null,"error":{"code":"FORBIDDEN","message":"write operations disabled; start server with --enable-write","details":null},"meta":null})"},
        {"not found", error_response(HttpApiError::not_found("x")), 404,
         R"({"error":{"code":"NOT_FOUND","details":null,"message":"x"},"success":false})"},
        {"empty validation", error_response(HttpApiError::validation({})), 400,
         R"({"error":{"code":"VALIDATION_ERROR","details":{},"message":"Validation failed"},"success":false})"},
        {"field validation", error_response(HttpApiError::validation({{"query", {"b", "a"}}, {"limit", {"c"}}})), 400,
         R"({"error":{"code":"VALIDATION_ERROR","details":{"limit":["c"],"query":["b","a"]},"message":"Validation failed"},"success":false})"},
        {"service", error_response(HttpApiError::service("boom")), 500,
         R"({"error":{"code":"SERVICE_ERROR","details":null,"message":"boom"},"success":false})"},
    };
    // EXPECT does not stop the test, so one run reports each case that differs, with its name.
    for (const Case& c : cases) {
        EXPECT_EQ(c.response.status, c.status) << c.name;
        EXPECT_EQ(c.response.body, c.body) << c.name;
        EXPECT_EQ(c.response.header("Content-Type"), "application/json") << c.name;
    }
}

}  // namespace
}  // namespace plumewise::server::envelope
