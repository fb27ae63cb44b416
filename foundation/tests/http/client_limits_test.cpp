#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "plumewise/foundation/http/client.hpp"
#include "plumewise/foundation/process/run_cancellation.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::foundation::http {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing::ScratchDir;
using testing::TestCertificate;
using testing::TestHttpServer;

const std::string kThousandBytes(1000, 'b');

std::size_t entries_in(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

/// Serves /sized (with Content-Length) and /chunked (without), 1000 bytes each.
void serve_thousand_bytes(TestHttpServer& server) {
    server.routes().Get("/sized", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kThousandBytes, "application/octet-stream");
    });
    server.routes().Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
            for (int part = 0; part < 10; ++part) sink.write(kThousandBytes.data(), 100);
            sink.done();
            return true;
        });
    });
}

TEST(HttpClient, BodyOverTheLimitFailsAndLeavesNoFile) {
    TestHttpServer server;
    serve_thousand_bytes(server);
    server.start();
    ScratchDir dir;
    const fs::path kept = dir.write("kept.bin", "old content");

    for (const char* path : {"/sized", "/chunked"}) {
        const Client fits(ClientOptions{.max_body_bytes = 1000});
        EXPECT_EQ(fits.send(Request{.url = server.url(path)}).body, kThousandBytes) << path;
        const fs::path fresh = dir.path() / (std::string("fresh-") + (path + 1));
        EXPECT_EQ(fits.download(Request{.url = server.url(path)}, fresh).status, 200);
        EXPECT_EQ(testing::read_file(fresh), kThousandBytes);
        fs::remove(fresh);

        const Client tight(ClientOptions{.max_body_bytes = 999});
        for (const fs::path& destination : {kept, dir.path() / "absent.bin"}) {
            try {
                tight.download(Request{.url = server.url(path)}, destination);
                ADD_FAILURE() << path << " was accepted";
            } catch (const HttpError& error) {
                EXPECT_EQ(error.kind(), HttpError::Kind::TooLarge) << path << ": " << error.what();
            }
        }
        EXPECT_THROW(tight.send(Request{.url = server.url(path)}), HttpError);
        // The per-call limit overrides the client's.
        EXPECT_EQ(tight.send(Request{.url = server.url(path), .max_body_bytes = 1000}).body.size(), 1000u);
    }
    EXPECT_EQ(testing::read_file(kept), "old content");
    EXPECT_EQ(entries_in(dir.path()), 1u) << "no temporary or partial file stays behind";
}

TEST(HttpClient, DownloadKeepsOnlySuccessfulBodies) {
    TestHttpServer server;
    server.routes().Get("/missing", [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
        response.set_content("not here", "text/plain");
    });
    server.routes().Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
    server.start();
    ScratchDir dir;
    const Client client(ClientOptions{});
    EXPECT_EQ(client.download(Request{.url = server.url("/missing")}, dir.path() / "missing").status, 404);
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
    EXPECT_EQ(client.download(Request{.url = server.url("/empty")}, dir.path() / "empty").status, 200);
    EXPECT_EQ(testing::read_file(dir.path() / "empty"), "");
}

TEST(HttpClient, StalledServersHitTheTimeouts) {
    TestHttpServer server;
    server.routes().Get("/silent", [&server](const httplib::Request&, httplib::Response& response) {
        server.pause(milliseconds{5000});
        response.set_content("late", "text/plain");
    });
    server.routes().Get("/stalls", [&server](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [&server](std::size_t, httplib::DataSink& sink) {
            sink.write("first part", 10);
            server.pause(milliseconds{5000});
            sink.done();
            return true;
        });
    });
    // A byte every 100 ms keeps the connection busy, but never finishes in time.
    server.routes().Get("/drips", [&server](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [&server](std::size_t, httplib::DataSink& sink) {
            while (server.pause(milliseconds{100})) {
                if (!sink.write(".", 1)) return false;
            }
            sink.done();
            return true;
        });
    });
    server.start();

    struct Case {
        std::string path;
        ClientOptions options;
        std::string detail;
        HttpError::Limit limit;
        std::optional<int> answer_status;  ///< the body had begun
    };
    const std::vector<Case> cases{
        {"/silent", {.idle_timeout = milliseconds{300}}, "no data moved for 300 ms", HttpError::Limit::Idle, std::nullopt},
        {"/stalls", {.idle_timeout = milliseconds{300}}, "no data moved for 300 ms", HttpError::Limit::Idle, 200},
        {"/drips", {.idle_timeout = milliseconds{300}, .total_timeout = milliseconds{700}}, "Operation timed out after",
         HttpError::Limit::Total, 200},
        {"/silent", {.idle_timeout = std::nullopt, .total_timeout = milliseconds{300}}, "Operation timed out after",
         HttpError::Limit::Total, std::nullopt},
    };
    for (const Case& item : cases) {
        const auto started = std::chrono::steady_clock::now();
        try {
            Client(item.options).send(Request{.url = server.url(item.path)});
            ADD_FAILURE() << item.path << " answered";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::Timeout) << item.path << ": " << error.what();
            EXPECT_EQ(error.detail().rfind(item.detail, 0), 0u) << error.detail();
            EXPECT_EQ(error.limit(), item.limit) << item.path;
            EXPECT_EQ(error.answer_status(), item.answer_status) << item.path;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds{2500}) << item.path;
    }
}

// A transfer waits for a silent server far longer than a caller who gave its run up would: the
// cancel wakes it, before the headers came or in the middle of the body, and ends it.
TEST(HttpClient, ACancelledRunEndsItsWaitingTransfer) {
    TestHttpServer server;
    std::promise<void> arrived;
    const auto announce = [&arrived] { arrived.set_value(); };
    server.routes().Get("/silent", [&](const httplib::Request&, httplib::Response& response) {
        announce();
        server.pause(milliseconds{20000});
        response.set_content("late", "text/plain");
    });
    server.routes().Get("/stalls", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [&](std::size_t, httplib::DataSink& sink) {
            sink.write("first part", 10);
            announce();
            server.pause(milliseconds{20000});
            sink.done();
            return true;
        });
    });
    server.start();
    for (const std::string path : {"/silent", "/stalls"}) {
        arrived = std::promise<void>();
        const auto cancellation = std::make_shared<process::RunCancellation>();
        std::thread canceller([&, waited = arrived.get_future()] {
            waited.wait();
            cancellation->cancel();
        });
        {
            const process::RunCancellationScope scope(cancellation);
            EXPECT_THROW(Client({.idle_timeout = std::nullopt}).send(Request{.url = server.url(path)}), process::RunCancelled)
                << path;
        }
        canceller.join();
    }
}

TEST(HttpClient, TrustsTheCertificatesItIsGiven) {
    const TestCertificate certificate, stranger;
    TestHttpServer server(certificate);
    server.routes().Get("/hello", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("hello over tls", "text/plain");
    });
    server.start();
    const Request hello{.url = server.url("/hello")};

    EXPECT_EQ(Client(ClientOptions{.ca_file = certificate.cert_file()}).send(hello).body, "hello over tls");
    try {
        Client(ClientOptions{.ca_file = stranger.cert_file()}).send(hello);
        ADD_FAILURE() << "a certificate nobody vouches for was accepted";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::Tls) << error.what();
    }

    const char* before = std::getenv("SSL_CERT_FILE");
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("SSL_CERT_FILE", certificate.cert_file().c_str(), 1);
    const Client from_environment(ClientOptions{});
    saved ? ::setenv("SSL_CERT_FILE", saved->c_str(), 1) : ::unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(from_environment.send(hello).body, "hello over tls");
}

TEST(HttpClient, ErrorTextsNeverShowSecrets) {
    int closed_port = 0;
    {
        TestHttpServer gone;
        closed_port = gone.port();
    }
    TestHttpServer server;
    server.routes().Get("/leaky-redirect", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("http://robot:redirect-secret@127.0.0.1/next");
    });
    server.start();
    const std::string origin = "127.0.0.1:" + std::to_string(closed_port);

    struct Case {
        std::string url;
        RedirectPolicy policy;
        HttpError::Kind kind;
        std::string shown_url;
    };
    const std::vector<Case> cases{
        {"http://robot:url-secret@" + origin + "/x", follow_redirects(10), HttpError::Kind::Connect,
         "http://***@" + origin + "/x"},
        {"ftp://robot:url-secret@" + origin + "/x", follow_redirects(10), HttpError::Kind::InvalidUrl,
         "ftp://***@" + origin + "/x"},
        {server.url("/leaky-redirect"), https_only_redirects(9), HttpError::Kind::RedirectRefused, server.url("/leaky-redirect")},
    };
    for (const Case& item : cases) {
        try {
            Client(ClientOptions{.redirects = item.policy})
                .send(Request{.url = item.url, .headers = {{"Authorization", "Bearer header-secret"}}});
            ADD_FAILURE() << item.url << " answered";
        } catch (const HttpError& error) {
            const std::string text = error.what();
            EXPECT_EQ(error.kind(), item.kind) << text;
            EXPECT_EQ(error.url(), item.shown_url);
            EXPECT_EQ(text.find("secret"), std::string::npos) << text;
            EXPECT_NE(text.find(item.shown_url), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace plumewise::foundation::http
