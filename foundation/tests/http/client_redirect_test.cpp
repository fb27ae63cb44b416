#include <mutex>

#include <gtest/gtest.h>

#include "plumewise/foundation/http/client.hpp"
#include "plumewise/testing/http_server.hpp"

namespace plumewise::foundation::http {
namespace {

using testing::TestCertificate;
using testing::TestHttpServer;

/// The request headers each path of a server received, for checks after the call.
class HeaderLog {
public:
    void record(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        seen_[request.path] = request.headers;
    }
    /// The value of `header` the request to `path` carried; "(none)" without it, "(not requested)"
    /// when the path saw no request.
    std::string value(const std::string& path, const std::string& header) {
        std::lock_guard lock(mutex_);
        const auto request = seen_.find(path);
        if (request == seen_.end()) return "(not requested)";
        const auto found = request->second.find(header);
        return found == request->second.end() ? "(none)" : found->second;
    }

private:
    std::mutex mutex_;
    std::map<std::string, httplib::Headers> seen_;
};

void redirect_route(TestHttpServer& server, const std::string& path, std::string target, int status = 302,
                    HeaderLog* log = nullptr) {
    server.routes().Get(path, [target = std::move(target), status, log](const httplib::Request& request, httplib::Response& response) {
        if (log) log->record(request);
        response.set_redirect(target, status);
    });
}

void ok_route(TestHttpServer& server, const std::string& path, HeaderLog* log = nullptr) {
    server.routes().Get(path, [log](const httplib::Request& request, httplib::Response& response) {
        if (log) log->record(request);
        response.set_content("landed", "text/plain");
    });
}

Client plain_client(RedirectPolicy redirects = follow_redirects(10)) {
    return Client(ClientOptions{.user_agent = "plumewise/test", .redirects = std::move(redirects)});
}

TEST(HttpClient, SecretHeadersStayWithTheirOrigin) {
    HeaderLog log;
    TestHttpServer home, elsewhere;
    // home → elsewhere → home again, then a relative redirect on home.
    redirect_route(home, "/start", elsewhere.url("/bounce"), 302, &log);
    redirect_route(elsewhere, "/bounce", home.url("/back"), 307, &log);
    redirect_route(home, "/back", "/final", 301, &log);
    ok_route(home, "/final", &log);
    home.start();
    elsewhere.start();

    const Response response = plain_client().send(Request{
        .url = home.url("/start"),
        .headers = {{"Authorization", "Bearer hidden-token"}, {"X-Api-Key", "key-123", true}, {"X-Trace", "t-1"}}});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "landed");
    EXPECT_EQ(response.url, home.url("/final"));

    struct Expected {
        std::string path, authorization, api_key;
    };
    for (const Expected& hop : {Expected{"/start", "Bearer hidden-token", "key-123"}, Expected{"/bounce", "(none)", "(none)"},
                                Expected{"/back", "Bearer hidden-token", "key-123"},
                                Expected{"/final", "Bearer hidden-token", "key-123"}}) {
        EXPECT_EQ(log.value(hop.path, "Authorization"), hop.authorization) << hop.path;
        EXPECT_EQ(log.value(hop.path, "X-Api-Key"), hop.api_key) << hop.path;
        EXPECT_EQ(log.value(hop.path, "X-Trace"), "t-1") << "an ordinary header goes everywhere: " << hop.path;
        EXPECT_EQ(log.value(hop.path, "User-Agent"), "plumewise/test") << hop.path;
    }

    // A credential origin other than the request's: the first request already goes without.
    const Response download = plain_client().send(Request{.url = elsewhere.url("/bounce"),
                                                          .headers = {{"Authorization", "Bearer hidden-token"}},
                                                          .credential_origin = home.url("/index")});
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(log.value("/bounce", "Authorization"), "(none)");
    EXPECT_EQ(log.value("/back", "Authorization"), "Bearer hidden-token");
}

TEST(HttpClient, RedirectPoliciesDecideEachHop) {
    const TestCertificate certificate;
    TestHttpServer secure(certificate), plain;
    HeaderLog log;
    // /chain/N answers after N more redirects.
    secure.routes().Get(R"(/chain/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        const int left = std::stoi(request.matches[1]);
        if (left == 0) return response.set_content("end of chain", "text/plain");
        response.set_redirect("/chain/" + std::to_string(left - 1));
    });
    redirect_route(secure, "/downgrade", plain.url("/insecure"));
    redirect_route(secure, "/elsewhere", "ftp://127.0.0.1/file");
    ok_route(plain, "/insecure", &log);
    secure.start();
    plain.start();

    struct Case {
        std::string path;
        RedirectPolicy policy;
        int status;           // 0: the call fails
        std::string refusal;  // the policy's message when it fails
    };
    const std::vector<Case> cases{
        {"/chain/9", https_only_redirects(9), 200, ""},
        {"/chain/10", https_only_redirects(9), 0, "too many redirects"},
        {"/downgrade", https_only_redirects(9), 0, "refused a redirect to " + plain.url("/insecure") + ": only https:// is followed"},
        {"/downgrade", follow_redirects(10), 200, ""},
        {"/chain/11", follow_redirects(10), 0, "stopped after 10 redirects"},
        {"/downgrade", refusing_downgrades(follow_redirects(10)), 0,
         "refusing a redirect from https to http (" + secure.origin() + " to " + plain.origin() + ")"},
        {"/chain/3", refusing_downgrades(follow_redirects(10)), 200, ""},
        {"/chain/3", refusing_downgrades(follow_redirects(2)), 0, "stopped after 2 redirects"},
        {"/elsewhere", follow_redirects(10), 0, "refusing a redirect to the unsupported scheme 'ftp'"},
        {"/chain/1", no_redirects(), 302, ""},
    };
    for (const Case& item : cases) {
        const Client client(ClientOptions{.user_agent = "plumewise/test", .redirects = item.policy,
                                          .ca_file = certificate.cert_file()});
        try {
            const Response response = client.send(Request{.url = secure.url(item.path)});
            EXPECT_EQ(response.status, item.status) << item.path;
            if (response.status == 302) {
                EXPECT_EQ(response.header("location"), "/chain/0");
            }
        } catch (const HttpError& error) {
            EXPECT_EQ(item.status, 0) << item.path << ": " << error.what();
            EXPECT_EQ(error.kind(), HttpError::Kind::RedirectRefused) << item.path;
            EXPECT_EQ(error.detail(), item.refusal) << item.path;
        }
    }
    EXPECT_EQ(log.value("/insecure", "User-Agent"), "plumewise/test") << "reached only by the permissive policy";
}

TEST(HttpClient, PostBodyGoesAgainOnlyWhereTheMethodIsKept) {
    TestHttpServer server;
    std::mutex mutex;
    std::vector<std::string> seen;
    auto record = [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        seen.push_back(request.method + " " + request.path + " [" + request.body + "] " +
                       request.get_header_value("Content-Type"));
        response.set_content("done", "text/plain");
    };
    server.routes().Post("/keep", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/target", 307); });
    server.routes().Post("/see-other", [](const httplib::Request&, httplib::Response& response) { response.set_redirect("/target", 303); });
    server.routes().Post("/target", record);
    server.routes().Get("/target", record);
    server.start();

    const Client client = plain_client();
    for (const char* path : {"/keep", "/see-other"}) {
        const Response response = client.send(Request{.method = Method::Post,
                                                      .url = server.url(path),
                                                      .headers = {{"Content-Type", "application/json"}},
                                                      .body = R"({"a":1})"});
        EXPECT_EQ(response.body, "done") << path;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{R"(POST /target [{"a":1}] application/json)", "GET /target [] "}));
}

TEST(HttpClient, AnyStatusIsAnAnswer) {
    TestHttpServer server;
    server.routes().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_header("X-Reason", "gone");
        response.set_content("no such thing", "text/plain");
    });
    server.start();
    const Response response = plain_client().send(Request{.url = server.url("/missing")});
    EXPECT_EQ(response.status, 404);
    EXPECT_FALSE(response.ok());
    EXPECT_EQ(response.body, "no such thing");
    EXPECT_EQ(response.header("x-reason"), "gone");
}

// An endpoint that refuses a key may quote it; the answer is shown, so every secret the call
// carried is hidden in it, the user information of a hop it was redirected to among them.
TEST(HttpClient, ErrorAnswersHideTheSecretsOfEveryHop) {
    TestHttpServer server;
    const std::string port = std::to_string(server.port());
    redirect_route(server, "/start", "http://robot:hop-secret@127.0.0.1:" + port + "/refuse");
    server.routes().Get("/refuse", [](const httplib::Request& request, httplib::Response& response) {
        response.status = 401;
        response.set_content("refused " + request.get_header_value("Authorization") + " robot:hop-secret hop-secret",
                             "text/plain");
    });
    server.start();

    struct Case {
        std::string path;
        std::vector<Header> headers;
        std::string secret;
    };
    for (const Case& item : {Case{"/refuse", {{"Authorization", "Bearer key-secret"}}, "key-secret"},
                             Case{"/start", {}, "hop-secret"}}) {
        const Response response = plain_client().send(Request{.url = server.url(item.path), .headers = item.headers});
        EXPECT_EQ(response.status, 401) << item.path;
        EXPECT_TRUE(response.body.starts_with("refused ")) << response.body;
        EXPECT_EQ(response.body.find(item.secret), std::string::npos) << response.body;
    }
}

}  // namespace
}  // namespace plumewise::foundation::http
