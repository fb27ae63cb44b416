/*
 * Feeds request bodies to a json_body_route without a server and checks either the refusal or the
 * decoded values. Each case goes through post, which builds the request, runs the route and
 * reports whether the handler was reached. The handler writes the decoded members into its answer,
 * so one string shows what was read. The refusals differ by stage: 415 for the content type, 400
 * for broken JSON, 422 for JSON of the wrong shape and 413 for size.
 */
#include "plumewise/framework/api/json_body.hpp"

#include <gtest/gtest.h>

#include "request_fixture.hpp"

namespace plumewise::framework::api {
namespace {

using testing::make_request;

// An absent limit stays distinct from a given one, while absent tags and an empty list come out
// the same.
struct SearchBody {
    std::string query;
    std::optional<std::int32_t> limit;
    std::vector<std::string> tags;
};

// A missing query refuses the request. The other two members may be left out: limit then stays
// empty and tags becomes an empty list.
SearchBody decode_search(const JsonFields& fields) {
    return SearchBody{.query = fields.required<std::string>("query"),
                      .limit = fields.optional<std::int32_t>("limit"),
                      .tags = fields.optional<std::vector<std::string>>("tags").value_or(std::vector<std::string>{})};
}

// The flag is kept apart from the status because an answer alone does not prove that the handler
// stayed out of it.
struct Outcome {
    int status;
    std::string body;
    bool reached;
};

// Runs one request through a fresh route. The lambda may hold the flag by reference, since the
// route is called before this function returns.
Outcome post(const JsonBodyRules& rules, std::optional<std::string> content_type, std::string body) {
    bool reached = false;
    const Handler route = json_body_route<SearchBody>(rules, decode_search, [&](Request&, SearchBody parsed) {
        reached = true;
        // The form is query|limit|number of tags, with -1 for no limit: a query x with a null
        // limit gives "x|-1|0".
        return Response::text(200, parsed.query + "|" + std::to_string(parsed.limit.value_or(-1)) + "|" +
                                       std::to_string(parsed.tags.size()));
    });
    Headers headers;
    // No content type means that the header is left out, not sent empty.
    if (content_type) headers.emplace("Content-Type", *content_type);
    Request request = make_request("POST", "/search", headers, std::move(body));
    const Response response = route(request);
    return {response.status, response.body, reached};
}

TEST(JsonBody, RefusesInPlainTextBeforeTheHandlerRuns) {
    // An empty text stands for a parse error, whose ending is not compared.
    struct Case {
        std::optional<std::string> content_type;
        std::string body;
        int status;
        std::string text;
    };
    const std::string json = "application/json";
    // The form body is no JSON either, yet gets 415, so the content type is judged first. A
    // repeated field counts even inside a member that the route does not know. 2147483648 and
    // -2147483649 each lie one step outside 32 bits. The unclosed run of 200,000 brackets gets
    // 422, not 400, because the depth limit is met before the input ends. The last body is 12
    // bytes over the cap.
    const std::vector<Case> cases = {
        {std::nullopt, R"({"query":"x"})", 415, "Request body must be JSON: expected the content type application/json"},
        {"text/plain", R"({"query":"x"})", 415, "Request body must be JSON: expected the content type application/json"},
        {"application/x-www-form-urlencoded", "query=x", 415,
         "Request body must be JSON: expected the content type application/json"},
        {json, R"({"query":)", 400, ""},
        {json, "", 400, ""},
        {json, R"({"query":"a","query":"b"})", 422, "Request body does not fit the expected fields: duplicate field `query`"},
        {json, R"({"query":"a","nested":{"k":1,"k":2}})", 422,
         "Request body does not fit the expected fields: duplicate field `k`"},
        {json, R"({"limit":5})", 422, "Request body does not fit the expected fields: missing field `query`"},
        {json, R"({"query":5})", 422,
         "Request body does not fit the expected fields: invalid type for field `query`: expected a string"},
        {json, R"({"query":"x","limit":2147483648})", 422,
         "Request body does not fit the expected fields: field `limit` is out of range"},
        {json, R"({"query":"x","limit":-2147483649})", 422,
         "Request body does not fit the expected fields: field `limit` is out of range"},
        {json, R"({"query":"x","limit":1.5})", 422,
         "Request body does not fit the expected fields: invalid type for field `limit`: expected an integer"},
        {json, R"({"query":"x","tags":["a",1]})", 422,
         "Request body does not fit the expected fields: invalid type for field `tags`: expected a list of strings"},
        {json, R"(["x"])", 422, "Request body does not fit the expected fields: expected a JSON object"},
        {json, "null", 422, "Request body does not fit the expected fields: expected a JSON object"},
        {json, R"({"query":"x","tags":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}", 422,
         "Request body does not fit the expected fields: arrays and objects nest deeper than 128 levels"},
        {json, std::string(200'000, '['), 422,
         "Request body does not fit the expected fields: arrays and objects nest deeper than 128 levels"},
        {json, R"({"query":")" + std::string(kJsonBodyCap, 'a') + R"("})", 413,
         "Request body is too large: the limit is 2097152 bytes"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = post({}, c.content_type, c.body);
        // Cuts the body to 60 characters, as some cases are hundreds of thousands long.
        const std::string shown = c.content_type.value_or("(none)") + " " + c.body.substr(0, 60);
        EXPECT_EQ(outcome.status, c.status) << shown;
        EXPECT_FALSE(outcome.reached) << shown;
        // The prefix is fixed; the parser's own words after it may vary.
        if (c.text.empty()) {
            EXPECT_TRUE(outcome.body.starts_with("Invalid JSON in request body: ")) << shown << ": " << outcome.body;
        } else {
            EXPECT_EQ(outcome.body, c.text) << shown;
        }
    }
}

TEST(JsonBody, AcceptsJsonTypesIgnoresUnknownMembersAndTheFormsARouteAllows) {
    struct Case {
        JsonBodyRules rules;
        std::string content_type;
        std::string body;
        std::string answer;
    };
    // The names give the array its order: ["x", 7] reads as query x and limit 7. Tags is not
    // listed, so its count stays 0.
    const JsonBodyRules both{.allow_null = true, .array_members = {"query", "limit"}};
    // The media type may differ in letter case, carry a charset or end in +json. A null member
    // reads as absent, and -2147483648 is the lowest limit that fits.
    const std::vector<Case> cases = {
        {{}, "application/json", R"({"query":"x","unknown":[1,2]})", "x|-1|0"},
        {{}, "Application/JSON; charset=utf-8", R"({"query":"x","limit":null})", "x|-1|0"},
        {{}, "application/merge-patch+json", R"({"query":"x","limit":-2147483648,"tags":["a"]})", "x|-2147483648|1"},
        {both, "application/json", R"(["x", 7])", "x|7|0"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = post(c.rules, c.content_type, c.body);
        EXPECT_EQ(outcome.status, 200) << c.body << ": " << outcome.body;
        EXPECT_EQ(outcome.body, c.answer) << c.body;
    }
    // Null reads as all defaults, so a required member is then missing; too long an array misfits.
    EXPECT_EQ(post(both, "application/json", "null").status, 422);
    // Three elements meet two names, and the surplus is refused rather than dropped.
    EXPECT_EQ(post(both, "application/json", R"(["x",1,2])").body,
              "Request body does not fit the expected fields: expected at most 2 elements");
}

}  // namespace
}  // namespace plumewise::framework::api
