#include "plumewise/core/managed/managed_redirect_policy.hpp"

#include <gtest/gtest.h>

#include "plumewise/foundation/http/client.hpp"
#include "plumewise/testing/http_server.hpp"

namespace plumewise::core::managed {
namespace {

namespace http = foundation::http;
using testing::TestCertificate;
using testing::TestHttpServer;

TEST(ManagedRedirectPolicy, ChecksTheSchemeBeforeTheChainLength) {
    struct Case {
        std::string target;
        std::size_t visited;
        http::RedirectDecision::Action action;
        std::string message;
    };
    using Action = http::RedirectDecision::Action;
    const Case cases[] = {
        {"https://cdn.example.com/state", 1, Action::Follow, ""},
        {"https://cdn.example.com/state", 9, Action::Follow, ""},
        {"https://cdn.example.com/state", 10, Action::Refuse, "too many redirects"},
        {"http://cdn.example.com/state", 1, Action::Refuse,
         "refused a redirect to http://cdn.example.com/state: only https:// is followed"},
        {"http://cdn.example.com/state", 12, Action::Refuse,
         "refused a redirect to http://cdn.example.com/state: only https:// is followed"},
        {"ftp://user:secret@cdn.example.com/state", 1, Action::Refuse,
         "refused a redirect to ftp://***@cdn.example.com/state: only https:// is followed"},
    };
    const http::RedirectPolicy policy = managed_redirect_policy();
    for (const Case& item : cases) {
        const std::vector<std::string> visited(item.visited, "https://state.example.com/start");
        const http::RedirectDecision decision =
            policy(http::RedirectAttempt{.from = visited.back(), .target = item.target, .visited = visited});
        EXPECT_EQ(decision.action, item.action) << item.target << " after " << item.visited;
        EXPECT_EQ(decision.message, item.message) << item.target << " after " << item.visited;
    }
}

TEST(ManagedRedirectPolicy, KeepsAnHttpsDownloadOnHttps) {
    const TestCertificate certificate;
    TestHttpServer secure(certificate), plain;
    // /hop/N answers after N more redirects.
    secure.routes().Get(R"(/hop/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        const int left = std::stoi(request.matches[1]);
        if (left == 0) return response.set_content("signed state", "text/plain");
        response.set_redirect("/hop/" + std::to_string(left - 1));
    });
    secure.routes().Get("/downgrade", [&plain](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(plain.url("/state"));
    });
    plain.routes().Get("/state", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("must not be reached", "text/plain");
    });
    secure.start();
    plain.start();

    const http::Client client(http::ClientOptions{
        .user_agent = "plumewise/test", .redirects = managed_redirect_policy(), .ca_file = certificate.cert_file()});
    const auto refusal = [&](const std::string& path) {
        try {
            client.send(http::Request{.url = secure.url(path)});
        } catch (const http::HttpError& error) {
            EXPECT_EQ(error.kind(), http::HttpError::Kind::RedirectRefused) << path;
            return error.detail();
        }
        return std::string("(followed)");
    };

    EXPECT_EQ(client.send(http::Request{.url = secure.url("/hop/9")}).body, "signed state");
    EXPECT_EQ(refusal("/hop/10"), "too many redirects");
    EXPECT_EQ(refusal("/downgrade"), "refused a redirect to " + plain.url("/state") + ": only https:// is followed");
}

}  // namespace
}  // namespace plumewise::core::managed
