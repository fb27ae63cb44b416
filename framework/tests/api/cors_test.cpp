/*
 * Sends four requests through one CORS layer and watches whether the inner handler runs.
 * Preflights are answered by the layer itself, for listed and unlisted origins alike; the other
 * requests reach the handler, and a listed origin is named in the answer. The steps share one
 * flag, so their order matters.
 */
#include "plumewise/framework/api/cors.hpp"

#include <gtest/gtest.h>

#include "request_fixture.hpp"

namespace plumewise::framework::api {
namespace {

using testing::make_request;

TEST(Cors, AnswersPreflightsItselfAndMarksOnlyListedOrigins) {
    bool reached = false;
    const Handler handler = cors_layer(CorsPolicy{.allowed_origins = {"http://localhost:5173"},
                                                  .allowed_methods = {"GET", "POST", "PUT", "DELETE", "OPTIONS"},
                                                  .allowed_headers = {"x-token", "content-type"},
                                                  .allow_credentials = true})([&](Request&) {
        reached = true;
        return Response::text(200, "inner");
    });

    // OPTIONS together with Origin and Access-Control-Request-Method is what makes a preflight.
    Request granted = make_request("OPTIONS", "/api/v1/skills",
                                   {{"Origin", "http://localhost:5173"}, {"Access-Control-Request-Method", "DELETE"}});
    const Response preflight = handler(granted);
    EXPECT_FALSE(reached);
    EXPECT_EQ(preflight.status, 200);
    EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "http://localhost:5173");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Credentials"), "true");
    // Lists are joined by commas without spaces, in the order of the policy.
    EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "GET,POST,PUT,DELETE,OPTIONS");
    EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"), "x-token,content-type");

    Request refused = make_request("OPTIONS", "/api/v1/skills",
                                   {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "DELETE"}});
    const Response denied = handler(refused);
    // An unlisted origin is refused by leaving the allow headers out, which makes a browser block
    // the call; the handler still must not run.
    EXPECT_FALSE(reached);
    EXPECT_EQ(denied.header("Access-Control-Allow-Origin"), std::nullopt);
    EXPECT_EQ(denied.header("Access-Control-Allow-Methods"), std::nullopt);

    Request simple = make_request("GET", "/api/v1/skills", {{"Origin", "http://localhost:5173"}});
    const Response answer = handler(simple);
    EXPECT_TRUE(reached);
    EXPECT_EQ(answer.body, "inner");
    EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "http://localhost:5173");
    // The methods header belongs to preflight answers, so an ordinary GET goes without it.
    EXPECT_EQ(answer.header("Access-Control-Allow-Methods"), std::nullopt);

    // A plain OPTIONS without the preflight headers is an ordinary request.
    reached = false;
    Request options = make_request("OPTIONS", "/api/v1/skills");
    EXPECT_EQ(handler(options).body, "inner");
    // This proves something only because the flag was cleared after the GET had set it.
    EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace plumewise::framework::api
