/*
 * Tests looking up a release and downloading its assets over HTTP, from a plain host with a
 * manifest and from the GitHub release API, using servers that run inside the test. Routes set up
 * by serve() and redirect() log what they receive, so a test can check both the result and the
 * headers that were sent. Routes are registered first and the server started afterwards. Failures
 * are compared as text through release_error().
 */
#include "plumewise/framework/self_install/release_lookup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "plumewise/framework/self_install/self_install_error.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/scoped_env.hpp"

namespace plumewise::framework::self_install {
namespace {

namespace fs = std::filesystem;
using foundation::semver::Version;
using testing::TestCertificate;
using testing::TestHttpServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using std::chrono::milliseconds;

/// What each request to a server carried.
struct Seen {
    std::string method, path, accept, user_agent, authorization;
};

// Handlers add entries on server threads while the test reads, so access to seen_ takes the mutex.
// at() goes through seen() and must not lock as well, because std::mutex is not recursive.
class RequestLog {
public:
    void record(const httplib::Request& request) {
        // An absent header is stored as "(none)", which keeps it apart from one that was sent
        // empty.
        const auto header = [&](const char* name) {
            return request.has_header(name) ? request.get_header_value(name) : std::string("(none)");
        };
        std::lock_guard lock(mutex_);
        seen_.push_back({request.method, request.path, header("Accept"), header("User-Agent"), header("Authorization")});
    }
    // Returns a copy, so callers can loop over it without holding the lock.
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    /// The one request to `path`.
    Seen at(const std::string& path) {
        // If several requests went to the same path, the first one is returned.
        for (const Seen& request : seen()) {
            if (request.path == path) return request;
        }
        // Fails the test without stopping it; the empty result then makes the caller's comparisons
        // fail as well.
        ADD_FAILURE() << "no request to " << path;
        return {};
    }

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

// The handler runs after this call has returned, so it owns the body but only refers to the log,
// which must outlive the server. Routes match the path without the query string, so one for
// "/releases" also answers "/releases?per_page=100".
void serve(TestHttpServer& server, RequestLog& log, const std::string& path, std::string body, int status = 200) {
    server.routes().Get(path, [&log, body = std::move(body), status](const httplib::Request& request,
                                                                     httplib::Response& response) {
        log.record(request);
        response.status = status;
        response.set_content(body, "application/json");
    });
}

// Logs the request before redirecting, so the log shows the headers of the first hop as well as
// those of the target.
void redirect(TestHttpServer& server, RequestLog& log, const std::string& path, std::string target) {
    server.routes().Get(path, [&log, target = std::move(target)](const httplib::Request& request, httplib::Response& response) {
        log.record(request);
        response.set_redirect(target);
    });
}

// "/hops/<n>" redirects n more times, then answers.
void serve_hops(TestHttpServer& server, RequestLog& log) {
    // The pattern admits digits only, so std::stoi gets a number. "/hops/2" leads to "/hops/1" and
    // then "/hops/0", which is two redirects and three requests.
    server.routes().Get(R"(/hops/(\d+))", [&log](const httplib::Request& request, httplib::Response& response) {
        log.record(request);
        const int left = std::stoi(request.matches[1]);
        if (left == 0) {
            response.set_content("{\"version\": \"1.0.0\"}", "application/json");
        } else {
            response.set_redirect("/hops/" + std::to_string(left - 1));
        }
    });
}

// Without a token the client is anonymous. The one limit is passed for both of the HTTP client's
// limits.
ReleaseClient client_with(std::optional<std::string> token = std::nullopt, milliseconds limit = milliseconds{10'000}) {
    return {self_install_http_client(limit, limit), std::move(token)};
}

// Gives "plumewise-x86_64-unknown-linux-gnu.tar.gz" whatever the version, since the template has
// no version field; {ext} becomes tar.gz for this target.
AssetNameOf linux_assets() {
    return [](const Version& version) {
        return render_asset_name("{app}-{target}.{ext}", "plumewise", "x86_64-unknown-linux-gnu", version);
    };
}

// Returns the message without its code. Other exception types are not caught here and so fail the
// test.
std::string release_error(const std::function<void()>& call) {
    try {
        call();
    } catch (const SelfInstallError& error) {
        return error.what();
    }
    return "(no error)";
}

class HttpSourceTest : public ::testing::Test {
protected:
    // Adds the shared routes but does not start the server, because tests still have routes of
    // their own to register.
    void SetUp() override {
        serve_hops(server_, log_);
        redirect(server_, log_, "/away", "http://example.invalid/x");
    }

    // Uses the tag prefix "v", so version 1.4.0 belongs to tag v1.4.0.
    ReleaseInfo lookup(const std::string& base, ReleaseSelection selection = ReleaseSelection::stable(),
                       std::optional<std::string> latest_url = std::nullopt) {
        return fetch_release_info(client_, HttpReleaseSource{.base_url = base, .latest_url = std::move(latest_url)}, "v",
                                  linux_assets(), selection);
    }

    // Declared before the server so that it is destroyed after it; the handlers hold a reference
    // to this log.
    RequestLog log_;
    TestHttpServer server_;
    ReleaseClient client_ = client_with();
};

TEST_F(HttpSourceTest, ReadsTheManifestAndDerivesTheReleaseUrls) {
    // With `latest` null, asking for the latest release falls back to `version`. The unknown
    // `notes` field is ignored.
    serve(server_, log_, "/rel/latest.json", R"({"version": "v1.4.0", "latest": null, "notes": "x"})");
    // Leading v letters are dropped, even two of them: "vv1.5.0-rc.1" is read as 1.5.0-rc.1.
    serve(server_, log_, "/pre/latest.json", R"({"version": "1.4.0", "latest": "vv1.5.0-rc.1"})");
    server_.start();

    // This base ends in a slash and the ones further down do not; both spellings have to work.
    const ReleaseInfo stable = lookup(server_.url("/rel/"));
    EXPECT_EQ(stable.version, Version::parse("1.4.0"));
    EXPECT_EQ(stable.tag, "v1.4.0");
    EXPECT_EQ(stable.archive_url, server_.url("/rel/v1.4.0/plumewise-x86_64-unknown-linux-gnu.tar.gz"));
    EXPECT_EQ(stable.sums_url, server_.url("/rel/v1.4.0/SHA256SUMS"));
    EXPECT_EQ(stable.signature_url, server_.url("/rel/v1.4.0/SHA256SUMS.minisig"));
    EXPECT_FALSE(stable.via_api);
    SelfInstallContext context;
    context.app_name = "plumewise";
    // The variable replaces the configured source completely, its latest_url included. A request
    // to a .invalid host could not succeed, so the lookup passing shows that neither configured
    // URL was used.
    context.environment.variables = {{"PLUMEWISE_INSTALLER_BASE_URL", server_.url("/rel/")}};
    const ReleaseSource configured = HttpReleaseSource{.base_url = "https://dl.invalid/v", .latest_url = "https://dl.invalid/l"};
    EXPECT_EQ(fetch_release_info(client_, installer_base_url(context, configured), "v", linux_assets(),
                                 ReleaseSelection::stable())
                  .sums_url,
              server_.url("/rel/v1.4.0/SHA256SUMS"));
    EXPECT_EQ(lookup(server_.url("/rel"), ReleaseSelection::latest()).version, Version::parse("1.4.0"));
    EXPECT_EQ(lookup(server_.url("/pre"), ReleaseSelection::latest()).version, Version::parse("1.5.0-rc.1"));
    EXPECT_EQ(lookup(server_.url("/pre"), ReleaseSelection::stable()).version, Version::parse("1.4.0"));
    // An explicit latest_url decides where the manifest is read. Nothing is served under
    // "/ignored", so a request there would fail.
    EXPECT_EQ(lookup(server_.url("/ignored"), ReleaseSelection::stable(), server_.url("/rel/latest.json")).version,
              Version::parse("1.4.0"));

    // Joining a base that ends in a slash carelessly would show up here as a doubled slash.
    for (const Seen& request : log_.seen()) EXPECT_THAT(request.path, ::testing::Not(HasSubstr("//")));
    const Seen manifest = log_.at("/rel/latest.json");
    EXPECT_EQ(manifest.method, "GET");
    EXPECT_EQ(manifest.accept, "application/vnd.github+json");
    EXPECT_EQ(manifest.user_agent, "hearthdeck-self-install/0.6.0");
    EXPECT_EQ(manifest.authorization, "(none)");
}

TEST_F(HttpSourceTest, AnExactVersionSendsNoRequest) {
    server_.start();
    // The tag and the URLs follow from the base and the version alone. The host does not resolve,
    // so an attempted request would also surface as an error.
    const ReleaseInfo exact = lookup("https://dl.invalid/v/", ReleaseSelection::exact(Version::parse("1.2.3")));
    EXPECT_EQ(exact.archive_url, "https://dl.invalid/v/v1.2.3/plumewise-x86_64-unknown-linux-gnu.tar.gz");
    EXPECT_TRUE(log_.seen().empty());
}

TEST_F(HttpSourceTest, FailuresNameTheRequest) {
    serve(server_, log_, "/missing/latest.json", "gone", 404);
    serve(server_, log_, "/text/latest.json", "<html>");
    serve(server_, log_, "/short/latest.json", R"({"version": "1.4"})");
    // Asks for a pause of five seconds, far beyond the 300 ms limit that the client is given
    // below.
    server_.routes().Get("/slow/latest.json", [this](const httplib::Request&, httplib::Response& response) {
        server_.pause(milliseconds{5000});
        response.set_content("{}", "application/json");
    });
    server_.start();
    int closed_port = 0;
    {
        // Borrows a port number from a server that is gone at the end of the block, so that
        // connecting to it is refused.
        TestHttpServer gone;
        closed_port = gone.port();
    }
    const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port);

    EXPECT_EQ(release_error([&] { lookup(server_.url("/missing")); }),
              "GET " + server_.url("/missing/latest.json") + ": HTTP 404");
    EXPECT_THAT(release_error([&] { lookup(server_.url("/text")); }),
                StartsWith("GET " + server_.url("/text/latest.json") + ": unexpected response: "));
    // "1.4" has no patch number and so is not a semantic version. The message names the manifest,
    // since the request itself succeeded.
    EXPECT_THAT(release_error([&] { lookup(server_.url("/short")); }),
                StartsWith(server_.url("/short/latest.json") + " names \"1.4\", which is not a version: "));
    EXPECT_THAT(release_error([&] { lookup(closed); }), StartsWith("GET " + closed + "/latest.json: cannot connect"));
    // Swapped in last, so the lookups above keep the ten second limit.
    client_ = client_with(std::nullopt, milliseconds{300});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THAT(release_error([&] { lookup(server_.url("/slow")); }),
                StartsWith("GET " + server_.url("/slow/latest.json") + ": timed out"));
    // The bound lies between the 300 ms limit and the 5 s pause, so meeting it shows that the
    // client gave up by itself and did not wait for the answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, milliseconds{2500});
}

TEST_F(HttpSourceTest, RedirectsStayOnHttpsOrLoopbackForAtMostNineHops) {
    server_.start();
    // "/hops/9" takes nine redirects, the most allowed; "/hops/10" needs a tenth and is refused.
    // The error names the URL first asked for, not the hop where it stopped.
    EXPECT_EQ(send_release_request(client_, server_.url("/hops/9"), "*/*", false).body, "{\"version\": \"1.0.0\"}");
    EXPECT_EQ(release_error([&] { send_release_request(client_, server_.url("/hops/10"), "*/*", false); }),
              "GET " + server_.url("/hops/10") + ": redirect refused: too many redirects");
    EXPECT_EQ(release_error([&] { send_release_request(client_, server_.url("/away"), "*/*", false); }),
              "GET " + server_.url("/away") +
                  ": redirect refused: refusing a redirect to a non-https URL: http://example.invalid/x");
    // The starting URL is held to the same rule as a redirect target. The test server's plain http
    // passes because it is on loopback.
    EXPECT_EQ(release_error([&] { send_release_request(client_, "http://example.invalid/a", "*/*", false); }),
              "self-install URL \"http://example.invalid/a\" must use https://");
}

TEST_F(HttpSourceTest, DownloadsAppearOnlyWhole) {
    serve(server_, log_, "/v1/archive", "archive bytes");
    serve(server_, log_, "/v1/absent", "no", 404);
    // Announces 1000 bytes, sends 500 and then aborts by returning false, so the client sees a
    // body shorter than promised.
    server_.routes().Get("/v1/cut", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1000, "application/octet-stream",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          sink.write(std::string(500, 'x').data(), 500);
                                          return false;
                                      });
    });
    server_.start();
    testing::ScratchDir dir;

    download_asset(client_, server_.url("/v1/archive"), dir.path() / "archive", false);
    EXPECT_EQ(testing::read_file(dir.path() / "archive"), "archive bytes");
    EXPECT_EQ(log_.at("/v1/archive").accept, "*/*");
    EXPECT_EQ(release_error([&] { download_asset(client_, server_.url("/v1/absent"), dir.path() / "absent", false); }),
              "GET " + server_.url("/v1/absent") + ": HTTP 404");
    EXPECT_THAT(release_error([&] { download_asset(client_, server_.url("/v1/cut"), dir.path() / "cut", false); }),
                StartsWith("GET " + server_.url("/v1/cut") + ": request failed: "));
    // Neither an HTTP error nor a broken transfer may leave a file at the destination, not even a
    // partial one.
    EXPECT_FALSE(fs::exists(dir.path() / "absent"));
    EXPECT_FALSE(fs::exists(dir.path() / "cut"));
}

// An asset has two addresses: `url` on the API and `browser_download_url` for the public. The
// lookup picks the first when the client has a token and the second when it has none.
nlohmann::json asset(const std::string& name, const std::string& api, const std::string& browser) {
    return {{"name", name}, {"url", api}, {"browser_download_url", browser}, {"size", 1}};
}

// A GitHub API on TLS, its storage host on another port.
class GithubSourceTest : public ::testing::Test {
protected:
    // Both servers use the same certificate, and SSL_CERT_FILE makes it trusted by the client;
    // without that, the TLS connections would be rejected.
    GithubSourceTest() : api_(certificate_), storage_(certificate_), trust_("SSL_CERT_FILE", certificate_.cert_file().string()) {}

    void SetUp() override {
        const std::string archive = "plumewise-x86_64-unknown-linux-gnu.tar.gz";
        // Has the two assets a lookup needs but no signature, which is reported as an empty
        // signature_url and not as an error.
        const nlohmann::json complete = {
            {"tag_name", "v1.2.0"},
            {"prerelease", false},
            {"assets",
             {asset(archive, api_.url("/api-assets/archive"), storage_.url("/public/archive")),
              asset("SHA256SUMS", api_.url("/api-assets/sums"), storage_.url("/public/sums"))}}};
        const nlohmann::json unsummed = {
            {"tag_name", "v1.2.0"}, {"assets", {asset(archive, api_.url("/a"), "http://example.invalid/a")}}};
        // A stable lookup takes v1.2.0. A latest lookup takes v1.3.0-rc.1 although it comes
        // second, and fails because that release lists no assets.
        serve(api_, log_, "/repos/o/n/releases", nlohmann::json::array({complete, {{"tag_name", "v1.3.0-rc.1"}, {"prerelease", true}}}).dump());
        serve(api_, log_, "/repos/o/n/releases/tags/v1.2.0", complete.dump());
        serve(api_, log_, "/repos/o/n/releases/tags/v1.2.3", R"({"message": "Not Found"})", 404);
        // Answers the request for one tag with a release that carries another, so the lookup has
        // to check the returned name.
        serve(api_, log_, "/repos/o/nightly/releases/tags/v1.0.0", R"({"tag_name": "nightly"})");
        serve(api_, log_, "/repos/o/unsummed/releases", nlohmann::json::array({unsummed}).dump());
        serve(api_, log_, "/repos/o/insecure/releases",
              nlohmann::json::array({{{"tag_name", "v1.2.0"},
                                      {"assets",
                                       {asset(archive, api_.url("/a"), "http://example.invalid/a"),
                                        asset("SHA256SUMS", api_.url("/s"), "http://example.invalid/s")}}}})
                  .dump());
        // The redirect goes to the other server, a different port and so a different origin, which
        // is where the token must not follow.
        redirect(api_, log_, "/api-assets/archive", storage_.url("/storage/archive"));
        serve(storage_, log_, "/storage/archive", "archive bytes");
        serve(storage_, log_, "/public/archive", "archive bytes");
        api_.start();
        storage_.start();
    }

    // The API base ends in a slash here, yet the routes above must still match.
    ReleaseInfo lookup(const std::string& repo, const ReleaseClient& client,
                       ReleaseSelection selection = ReleaseSelection::stable()) {
        return fetch_release_info(client, GithubReleaseSource{.repo = repo, .api_base = api_.url("/")}, "v",
                                  linux_assets(), selection);
    }

    // The certificate comes first because both servers and trust_ are built from it. Destruction
    // runs in reverse, so the servers go before the log and the certificate they use.
    TestCertificate certificate_;
    RequestLog log_;
    TestHttpServer api_;
    TestHttpServer storage_;
    testing::ScopedEnv trust_;
};

TEST_F(GithubSourceTest, WithATokenAssetsComeThroughTheApiAndTheTokenStaysThere) {
    const ReleaseClient client = client_with("secret-token");
    const ReleaseInfo info = lookup("o/n", client);
    EXPECT_EQ(info.version, Version::parse("1.2.0"));
    EXPECT_TRUE(info.via_api);
    EXPECT_EQ(info.archive_url, api_.url("/api-assets/archive"));
    EXPECT_EQ(info.sums_url, api_.url("/api-assets/sums"));
    EXPECT_EQ(info.signature_url, std::nullopt);
    testing::ScratchDir dir;
    // via_api has to be passed on from the lookup: it tells the download to send the token and to
    // ask for raw bytes.
    download_asset(client, info.archive_url, dir.path() / "a.tar.gz", info.via_api);
    EXPECT_EQ(testing::read_file(dir.path() / "a.tar.gz"), "archive bytes");

    const Seen list = log_.at("/repos/o/n/releases");
    EXPECT_EQ(list.accept, "application/vnd.github+json");
    EXPECT_EQ(list.authorization, "Bearer secret-token");
    const Seen through_api = log_.at("/api-assets/archive");
    // With this type the GitHub API delivers the file itself; otherwise it answers with a JSON
    // description of the asset.
    EXPECT_EQ(through_api.accept, "application/octet-stream");
    EXPECT_EQ(through_api.authorization, "Bearer secret-token");
    // The client followed the redirect but dropped the Authorization header, so the storage host
    // never received the token.
    EXPECT_EQ(log_.at("/storage/archive").authorization, "(none)");
    for (const Seen& request : log_.seen()) EXPECT_EQ(request.user_agent, "hearthdeck-self-install/0.6.0") << request.path;
}

TEST_F(GithubSourceTest, WithoutATokenAssetsComeFromThePublicUrls) {
    const ReleaseClient client = client_with();
    const ReleaseInfo info = lookup("o/n", client, ReleaseSelection::exact(Version::parse("1.2.0")));
    EXPECT_FALSE(info.via_api);
    EXPECT_EQ(info.archive_url, storage_.url("/public/archive"));
    testing::ScratchDir dir;
    download_asset(client, info.archive_url, dir.path() / "a.tar.gz", info.via_api);
    const Seen download = log_.at("/public/archive");
    EXPECT_EQ(download.accept, "*/*");
    EXPECT_EQ(download.authorization, "(none)");
    // An exact version is looked up through its tag and not through the release list, hence this
    // path.
    EXPECT_EQ(log_.at("/repos/o/n/releases/tags/v1.2.0").authorization, "(none)");
}

TEST_F(GithubSourceTest, LookupFailuresSayWhatIsMissing) {
    const ReleaseClient client = client_with("t");
    // A 404 for a tag means that the version does not exist and gets its own message. For the
    // release list, as with "o/absent" below, it is reported as a plain HTTP error.
    EXPECT_EQ(release_error([&] { lookup("o/n", client, ReleaseSelection::exact(Version::parse("1.2.3"))); }),
              "no release matches 1.2.3 (tag prefix \"v\")");
    EXPECT_EQ(release_error([&] { lookup("o/nightly", client, ReleaseSelection::exact(Version::parse("1.0.0"))); }),
              "tag nightly does not carry a version after \"v\"");
    // The checksum file is required during the lookup, whereas a missing signature is accepted
    // there, as "o/n" shows.
    EXPECT_EQ(release_error([&] { lookup("o/unsummed", client); }), "release v1.2.0 has no asset SHA256SUMS");
    EXPECT_EQ(release_error([&] { lookup("o/n", client, ReleaseSelection::latest()); }),
              "release v1.3.0-rc.1 has no asset plumewise-x86_64-unknown-linux-gnu.tar.gz");
    EXPECT_EQ(release_error([&] { lookup("o/absent", client); }),
              "GET " + api_.url("/repos/o/absent/releases?per_page=100") + ": HTTP 404");

    const ReleaseClient anonymous = client_with();
    // The lookup itself returns the http address without complaint; it is the download that
    // refuses it.
    const ReleaseInfo insecure = lookup("o/insecure", anonymous);
    // Counted after the lookup's own request, so an unchanged total shows that the refused
    // download reached neither server.
    const std::size_t requests = log_.seen().size();
    testing::ScratchDir dir;
    EXPECT_EQ(release_error([&] { download_asset(anonymous, insecure.archive_url, dir.path() / "a", false); }),
              "self-install URL \"http://example.invalid/a\" must use https://");
    EXPECT_EQ(log_.seen().size(), requests);
}

}  // namespace
}  // namespace plumewise::framework::self_install
