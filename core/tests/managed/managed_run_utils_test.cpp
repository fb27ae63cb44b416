#include "plumewise/core/managed/managed_run_utils.hpp"

#include <map>
#include <mutex>

#include <gtest/gtest.h>

#include "plumewise/testing/http_server.hpp"

namespace plumewise::core::managed {
namespace {

namespace http = foundation::http;

// The Authorization header each path received; "(none)" without one.
class AuthorizationLog {
public:
    void serve(testing::TestHttpServer& server) {
        server.routes().Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            {
                const std::lock_guard lock(mutex_);
                seen_[request.path] = request.has_header("Authorization") ? request.get_header_value("Authorization") : "(none)";
            }
            if (request.path == "/hop") {
                response.set_redirect(redirect_target_, 302);
                return;
            }
            response.set_content("ok", "text/plain");
        });
    }
    std::string seen(const std::string& path) {
        const std::lock_guard lock(mutex_);
        return seen_.contains(path) ? seen_[path] : "(not requested)";
    }
    std::string redirect_target_;

private:
    std::mutex mutex_;
    std::map<std::string, std::string> seen_;
};

TEST(ManagedRequest, TheCredentialGoesOnlyToTheSourcesOrigin) {
    const testing::TestCertificate certificate;
    testing::TestHttpServer source_server(certificate);
    testing::TestHttpServer other_port(certificate);
    testing::TestHttpServer plain;
    AuthorizationLog at_source, at_other, at_plain;
    at_source.redirect_target_ = other_port.url("/after-hop");
    at_source.serve(source_server);
    at_other.serve(other_port);
    at_plain.serve(plain);
    source_server.start();
    other_port.start();
    plain.start();

    const ManagedHttpContext context{.source = {*http::parse_web_url(source_server.url("/state.dsse"))},
                                     .credential = "Bearer tok"};
    const http::Client client(http::ClientOptions{.user_agent = "plumewise/test", .ca_file = certificate.cert_file()});
    const auto get = [&](const std::string& url) { return client.send(managed_request(context, http::Method::Get, url)).status; };
    const std::string localhost = "https://localhost:" + std::to_string(source_server.port());

    EXPECT_EQ(get(source_server.url("/artifact.zip")), 200);
    EXPECT_EQ(get(other_port.url("/other-port")), 200);
    EXPECT_EQ(get(localhost + "/other-host"), 200);
    EXPECT_EQ(get(plain.url("/plain")), 200);
    EXPECT_EQ(get(source_server.url("/hop")), 200);
    EXPECT_EQ(at_source.seen("/artifact.zip"), "Bearer tok");
    EXPECT_EQ(at_other.seen("/other-port"), "(none)");
    EXPECT_EQ(at_source.seen("/other-host"), "(none)");
    EXPECT_EQ(at_plain.seen("/plain"), "(none)");
    EXPECT_EQ(at_source.seen("/hop"), "Bearer tok");
    EXPECT_EQ(at_other.seen("/after-hop"), "(none)");

    const ManagedHttpContext file{.source = {std::filesystem::path("/srv/state.dsse")}, .credential = "Bearer tok"};
    EXPECT_TRUE(managed_request(file, http::Method::Get, source_server.url("/x")).headers.empty());
    const ManagedHttpContext no_credential{.source = context.source, .credential = std::nullopt};
    EXPECT_TRUE(managed_request(no_credential, http::Method::Post, source_server.url("/x")).headers.empty());
}

TEST(ManagedRunUtils, SizesInWholeMibAndErrorKinds) {
    EXPECT_EQ(too_large_message("the managed state", 8388608), "the managed state is larger than 8 MiB");
    EXPECT_EQ(too_large_message("the artifact x", 1572864), "the artifact x is larger than 1 MiB");

    const ServiceError settings = managed_error_to_service_error(ManagedStateError::settings("no source"));
    EXPECT_EQ(settings.kind(), ServiceError::Kind::Config);
    EXPECT_STREQ(settings.what(), "Configuration error: managed settings: no source");
    const ServiceError unsigned_state = managed_error_to_service_error(ManagedStateError::not_signed("no keys are pinned"));
    EXPECT_EQ(unsigned_state.kind(), ServiceError::Kind::Validation);
    EXPECT_STREQ(unsigned_state.what(), "Validation error: managed state is not signed by a pinned key: no keys are pinned");
}

}  // namespace
}  // namespace plumewise::core::managed
