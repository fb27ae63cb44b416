/*
 * Calls Router::handle directly, without a server, to check which handler a request reaches and
 * what it sees there. The handlers made by named answer with their name and parameters, so the
 * body tells both the chosen route and the decoded values. Later tests cover how layers, merged
 * routers and nested routers change that path. The last one checks the splitting and decoding of
 * the raw target.
 */
#include "plumewise/framework/api/router.hpp"

#include <gtest/gtest.h>

#include "request_fixture.hpp"

namespace plumewise::framework::api {
namespace {

using testing::make_request;
using testing::named;

// The literal /skills/install is registered after the parameter route that also fits it, so its
// precedence cannot come from the order of registration.
Router skills_router() {
    Router router;
    router.route("GET", "/skills", named("list"))
        .route("GET", "/skills/{id}", named("get"))
        .route("DELETE", "/skills/{id}", named("delete"))
        .route("GET", "/skills/{id}/content", named("content"))
        .route("GET", "/skills/install", named("literal"))
        .route("GET", "/index/{*skill_id}", named("index"));
    return router;
}

TEST(Router, MatchesOnRawSegmentsAndAnswersUnknownPathsAndMethods) {
    struct Case {
        std::string method;
        std::string target;
        int status;
        std::string body;
    };
    // Matching comes before decoding, so %2F does not separate segments while a plain slash does.
    // HEAD falls to the GET route. The catch-all takes several segments but, like a parameter, not
    // an empty rest. Bad encoding gives 400 in the path and in the query alike.
    const std::vector<Case> cases = {
        {"GET", "/skills", 200, "list"},
        {"GET", "/skills/demo", 200, "get id=demo"},
        // An encoded "/" stays inside its segment: a scoped id is one parameter.
        {"DELETE", "/skills/team%2Fdemo", 200, "delete id=team/demo"},
        {"GET", "/skills/team/demo", 404, ""},
        {"GET", "/skills/demo/content", 200, "content id=demo"},
        {"GET", "/skills/install", 200, "literal"},  // a literal wins over a parameter
        {"HEAD", "/skills", 200, "list"},
        {"GET", "/index/a/b%20c.json", 200, "index skill_id=a/b c.json"},
        {"GET", "/index/", 404, ""},
        {"GET", "/skills/", 404, ""},  // a parameter is never empty
        {"PATCH", "/skills/demo", 405, ""},
        {"POST", "/skills", 405, ""},
        {"GET", "/nope", 404, ""},
        {"GET", "/skills/%FF", 400, "Invalid URL: a path segment is not valid percent-encoded UTF-8"},
        {"GET", "/skills?q=%FF", 400, "Invalid URL: the query is not valid percent-encoded UTF-8"},
    };
    const Router router = skills_router();
    for (const Case& c : cases) {
        // Each case needs its own request, because handle fills in the parameters on the object it
        // is given.
        Request request = make_request(c.method, c.target);
        const Response response = router.handle(request);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(response.body, c.body) << c.method << " " << c.target;
    }
    Request patch = make_request("PATCH", "/skills/demo");
    // The methods come in alphabetical order, although GET was registered first.
    EXPECT_EQ(router.handle(patch).header("Allow"), "DELETE,GET");
}

TEST(Router, RouteLayerWrapsOnlyTheRoutesRegisteredBeforeIt) {
    // Does not call the next handler, so a route under this layer ends in 403.
    const Layer refuse = layer_of([](Request&, const Handler&) { return Response::empty(403); });
    Router router;
    // The layer covers the DELETE route, which exists by now; the GET route on the same path comes
    // later and stays open.
    router.route("DELETE", "/skills/{id}", named("delete")).route_layer(refuse);
    router.route("GET", "/skills/{id}", named("get"));

    Request del = make_request("DELETE", "/skills/x");
    Request get = make_request("GET", "/skills/x");
    Request patch = make_request("PATCH", "/skills/x");
    EXPECT_EQ(router.handle(del).status, 403);
    EXPECT_EQ(router.handle(get).status, 200);
    EXPECT_EQ(router.handle(patch).status, 405);  // not guarded: no such method
}

TEST(Router, MergedRoutersServeBothMethodsOfOnePath) {
    Router reads;
    reads.route("GET", "/manifest/skills", named("list"));
    Router writes;
    writes.route("POST", "/manifest/skills", named("add"));
    Router merged;
    // Both routers know the same path, and merging joins their methods under it instead of letting
    // one replace the other.
    merged.merge(std::move(reads)).merge(std::move(writes));

    Request get = make_request("GET", "/manifest/skills");
    Request post = make_request("POST", "/manifest/skills");
    EXPECT_EQ(merged.handle(get).body, "list");
    EXPECT_EQ(merged.handle(post).body, "add");
    // A method registered twice for one path is an error at registration, not a silent
    // replacement.
    EXPECT_THROW(merged.route("GET", "/manifest/skills", named("again")), std::logic_error);
}

TEST(Router, NestHandsOnTheRestAndLayersWrapEverythingTheRouterAnswers) {
    Router inner;
    inner.route("GET", "/", named("root")).route("GET", "/skills", named("skills"));
    // Sets the headers after the inner handler has returned, so they show the request as seen
    // inside the nest. The route is empty when nothing matched, and X-Route is then left out.
    inner.layer(layer_of([](Request& request, const Handler& next) {
        Response response = next(request);
        response.set_header("X-Seen", request.path);
        response.set_header("X-Full", request.full_path());
        if (request.route) response.set_header("X-Route", *request.route);
        return response;
    }));
    Router outer;
    outer.nest("/api/v1", std::move(inner).into_handler());
    // The text sets this 404 apart from the inner router's, whose body is empty.
    outer.fallback([](Request&) { return Response::text(404, "fallback"); });

    struct Case {
        std::string target;
        int status;
        std::string body;
        // Empty when the request did not enter the nest, so the inner layer added no header.
        std::optional<std::string> seen;
        std::optional<std::string> route = std::nullopt;  ///< the whole template, nests included
    };
    // The prefix alone, with or without a slash, reaches the inner "/". /api/v1x merely shares its
    // first characters and goes to the fallback. An unknown path inside the nest is answered there
    // and does not come back out to the fallback.
    const std::vector<Case> cases = {
        {"/api/v1", 200, "root", "/", "/api/v1"},
        {"/api/v1/", 200, "root", "/", "/api/v1"},
        {"/api/v1/skills?x=1", 200, "skills", "/skills", "/api/v1/skills"},
        {"/api/v1/nope", 404, "", "/nope"},  // the inner 404 passes the inner layer
        {"/api/v1x", 404, "fallback", std::nullopt},
    };
    for (const Case& c : cases) {
        Request request = make_request("GET", c.target);
        const Response response = outer.handle(request);
        EXPECT_EQ(response.status, c.status) << c.target;
        EXPECT_EQ(response.body, c.body) << c.target;
        EXPECT_EQ(response.header("X-Seen"), c.seen) << c.target;
        // Inside the nest the path as received stays known, without its query.
        if (c.seen) EXPECT_EQ(response.header("X-Full"), c.target.substr(0, c.target.find('?'))) << c.target;
        EXPECT_EQ(response.header("X-Route"), c.route) << c.target;
        // The nest shortens the path for the inner router and must put it back, since the caller
        // still holds this request. Without a "?" the substring is the whole target.
        EXPECT_EQ(request.path, std::string(c.target.substr(0, c.target.find('?')))) << "restored";
    }
}

TEST(RequestTarget, DecodesQueryPairsInOrder) {
    // Repeated names are kept in their order, "+" reads as a space, and a name without "=" gets an
    // empty value.
    EXPECT_EQ(decode_query("a=1&b=x+y&a=%2F&flag"),
              (QueryPairs{{"a", "1"}, {"b", "x y"}, {"a", "/"}, {"flag", ""}}));
    // C3 opens a two-byte UTF-8 sequence whose second byte is missing, so the whole query is
    // refused, not just this pair.
    EXPECT_EQ(decode_query("a=%C3"), std::nullopt);
    Request request;
    // A target must start with a path, so a full URL is refused; "zz" are not hexadecimal digits.
    EXPECT_FALSE(split_request_target("http://other.example/x", request));
    EXPECT_FALSE(split_request_target("/a%zz", request));
}

}  // namespace
}  // namespace plumewise::framework::api
