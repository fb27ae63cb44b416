/*
 * Drives HttpRegistryClient against local HTTP servers and checks index parsing, version order,
 * checksum verification, error texts and which requests carry an Authorization header. Tests
 * register their routes first, then start the server and make requests; server URLs are already
 * usable before start(), which lets routes and index lines point at each other. An
 * AuthorizationLog shared by the route handlers keeps the last header seen for each path, and
 * tests read it after the request. The final tests call the header provider, redirect policy and
 * URL helpers directly, without a server.
 */
#include "plumewise/core/registry/client.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "credential_script.hpp"
#include "plumewise/testing/scoped_env.hpp"
#include "registry_test_support.hpp"

namespace plumewise::core::registry {
namespace {

using test::AuthorizationLog;
using test::checksum_of;
using test::index_line;
using test::redirect;
using testing::ScopedEnv;
using test::serve;
using test::service_error_text;
using testing::TestCertificate;
using testing::TestHttpServer;

// An aggregate, so a test names only the fields it needs and leaves the rest empty. The unique_ptr
// makes it move-only, which is why client() takes it by value and moves its parts out.
struct ClientSetup {
    RegistryTokenSource token_source;
    std::unique_ptr<registry::AuthHeaderProvider> provider;
    std::optional<std::filesystem::path> ca_file;
};

class RegistryClient : public ::testing::Test {
protected:
    HttpRegistryClient client(const std::string& index_url, ClientSetup setup = {}) {
        // All clients of one test share cache_ through this pointer. The cache is a fixture member
        // and so outlives the clients that the test body creates.
        RegistryClientOptions options{.ca_file = setup.ca_file,
                                      .credentials = {.cache = &cache_, .command_time_limit = std::chrono::seconds(10)}};
        // The repository name is fixed to "reg", which is the name the expected credential errors
        // quote.
        return HttpRegistryClient(RegistryClientSettings{.repository_name = "reg",
                                                         .index_url = index_url,
                                                         .token_source = std::move(setup.token_source),
                                                         .header_provider = std::move(setup.provider)},
                                  std::move(options));
    }
    /// A client whose bearer token is "s3cret".
    HttpRegistryClient bearer_client(const std::string& index_url, std::optional<std::filesystem::path> ca = {}) {
        return client(index_url, {.token_source = RegistryTokenSource::bearer_env("PLUMEWISE_TEST_TOKEN"), .ca_file = ca});
    }

    // Set for the whole fixture, so bearer_client() finds a token unless a test overrides the
    // variable with a ScopedEnv of its own.
    ScopedEnv token_{"PLUMEWISE_TEST_TOKEN", "s3cret"};
    CredentialTokenCache cache_;
    TestHttpServer registry_;
    AuthorizationLog log_;
};

TEST_F(RegistryClient, IndexLinesParseWhateverTheirLineEndsAndBlanks) {
    const std::string good = index_line("1.0.0", "sha256:aa", "https://d/1");
    const std::string no_yanked = R"({"name":"tool","vers":"0.9.0","deps":[],"cksum":"c","features":{},"download_url":"u"})";
    const std::string extras =
        R"({"name":"tool","vers":"1.1.0","deps":[{"name":"dep","req":"^1","features":[],"optional":false,)"
        R"("default_features":true}],"cksum":"c","features":{"full":["a"]},"yanked":false,"download_url":"u",)"
        R"("extra":{"nested":[1,2]},"metadata":{"description":"d","licence":"ignored"}})";
    // Five lines carry text: a good one with blanks around it, one without "yanked", one with
    // extra keys, one that is not JSON, and the good one again. The empty line between the first
    // two must be passed over silently.
    serve(registry_, "/index/acme/tool",
          "\r\n   " + good + "   \r\n\r\n" + no_yanked + "\r\n" + extras + "\n{not json}\n" + good + "\n");
    registry_.start();

    ::testing::internal::CaptureStderr();
    // The slashes at the end of the index address must be dropped before the skill name is added,
    // otherwise the request would miss the "/index/acme/tool" route.
    const std::vector<registry_index::IndexEntry> entries = client(registry_.url("/index///")).fetch_index_entries("acme/tool");
    const std::string warnings = ::testing::internal::GetCapturedStderr();

    // The two bad lines are skipped without losing their neighbours, and the repeated good line is
    // kept as an entry of its own, so 5 - 2 = 3 entries remain in file order.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].vers, "1.0.0");
    // The keys "extra" and "licence" are unknown and do not make the line invalid.
    EXPECT_EQ(entries[1].vers, "1.1.0");
    EXPECT_EQ(entries[1].deps.at(0), (registry_index::IndexDependency{.name = "dep", .req = "^1", .default_features = true}));
    EXPECT_EQ(entries[1].features.at("full"), std::vector<std::string>{"a"});
    EXPECT_EQ(entries[1].metadata->description, "d");
    EXPECT_EQ(entries[1].links, std::nullopt);
    EXPECT_EQ(entries[2], entries[0]);
    // One warning line for each bad line. A third newline would mean that the blank line was
    // reported as well.
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 2) << warnings;
    EXPECT_NE(warnings.find("Warning: Failed to parse index entry: missing field `yanked` (line: " + no_yanked + ")\n"),
              std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find(" (line: {not json})\n"), std::string::npos) << warnings;
}

TEST_F(RegistryClient, ALineThatNamesAKeyTwiceIsInvalid) {
    // JSON parsers often accept a repeated key and quietly keep one of the values. Here the parse
    // must throw, so that a line can never be read in two ways.
    EXPECT_ANY_THROW(registry_index::parse_index_entry(R"({"name":"a","name":"b","vers":"1","deps":[],"cksum":"c","features":{},)"
                                       R"("yanked":false,"download_url":"u"})"));
}

TEST_F(RegistryClient, VersionsListHighestFirstWithoutYankedOnes) {
    // The order in the file is mixed on purpose. 1.10.0 must come before 1.2.0, which a plain text
    // comparison would reverse, and "latest", which is no semantic version, goes last. 9.0.0 would
    // lead the list if it were not yanked.
    serve(registry_, "/index/tool",
          index_line("1.0.0", "c", "u") + "\n" + index_line("1.10.0", "c", "u") + "\n" + index_line("latest", "c", "u") +
              "\n" + index_line("9.0.0", "c", "u", true) + "\n" + index_line("1.2.0", "c", "u") + "\n");
    registry_.start();
    EXPECT_EQ(client(registry_.url("/index")).list_index_versions("tool"),
              (std::vector<std::string>{"1.10.0", "1.2.0", "1.0.0", "latest"}));
}

TEST_F(RegistryClient, AnUnknownSkillHasNoVersionsAndCannotBeDownloaded) {
    registry_.start();
    // No route is registered, so the server answers 404. The client treats that as a skill without
    // versions, and only the download turns it into an error.
    const HttpRegistryClient registry = client(registry_.url("/index"));
    EXPECT_TRUE(registry.list_index_versions("tool").empty());
    EXPECT_EQ(service_error_text([&] { registry.download_package("tool", "1.0.0"); }),
              "Skill tool version 1.0.0 not found in registry");
}

TEST_F(RegistryClient, AnIndexAnswerThatIsNoSuccessFailsWithItsStatus) {
    // The three statuses cover one with a known reason phrase, one without any, and a redirect
    // that names no target.
    serve(registry_, "/index/down", "", nullptr, 503);
    serve(registry_, "/index/odd", "", nullptr, 599);
    serve(registry_, "/index/moved", "", nullptr, 302);
    registry_.start();
    const HttpRegistryClient plain = client(registry_.url("/index"));
    EXPECT_EQ(service_error_text([&] { plain.fetch_index_entries("down"); }),
              "Failed to fetch skill index: HTTP 503 Service Unavailable");
    EXPECT_EQ(service_error_text([&] { plain.fetch_index_entries("odd"); }),
              "Failed to fetch skill index: HTTP 599 <unknown status code>");
    // A redirect without a Location is the answer itself.
    EXPECT_EQ(service_error_text([&] { bearer_client(registry_.url("/index")).fetch_index_entries("moved"); }),
              "Failed to fetch skill index: HTTP 302 Found");
}

TEST_F(RegistryClient, ThePackageIsReturnedOnlyWhenItsChecksumMatches) {
    const std::string package = "PK\x03\x04 package bytes";
    const std::string sum = checksum_of(package);
    std::string upper = sum;
    // Skips the 7 characters of "sha256:", so only the hexadecimal digits change case and the
    // prefix still matches.
    std::transform(upper.begin() + 7, upper.end(), upper.begin() + 7, ::toupper);
    serve(registry_, "/pkg", package);
    serve(registry_, "/broken", "", nullptr, 500);
    const std::string url = registry_.url("/pkg");
    serve(registry_, "/index/tool",
          index_line("1.0.0", sum, url) + "\n" + index_line("1.0.0", "sha256:00", url) + "\n" +
              index_line("2.0.0", "sha256:" + std::string(64, '0'), url) + "\n" + index_line("3.0.0", upper, url) +
              "\n" + index_line("4.0.0", sum.substr(7), url) + "\n" + index_line("5.0.0", sum, url, true) + "\n" +
              index_line("6.0.0", sum, registry_.url("/broken")) + "\n" +
              index_line("7.0.0", sum, "http://alice:s3cret@" + url.substr(7)) + "\n");
    registry_.start();
    const HttpRegistryClient registry = client(registry_.url("/index"));

    EXPECT_EQ(registry.download_package("tool", "1.0.0"), package);  // the first of two lines
    // Checksums are compared as exact text: 3.0.0 and 4.0.0 name the right digest but are refused
    // for upper case and for the absent prefix. The 7.0.0 message replaces the user name and
    // password with "***". The version must match exactly too, so "1.0" does not find 1.0.0.
    const struct {
        std::string version;
        std::string error;
    } cases[] = {
        {"2.0.0", "Checksum mismatch: expected sha256:" + std::string(64, '0') + ", got " + sum},
        {"3.0.0", "Checksum mismatch: expected " + upper + ", got " + sum},
        {"4.0.0", "Checksum mismatch: expected " + sum.substr(7) + ", got " + sum},
        {"5.0.0", "Skill tool version 5.0.0 has been yanked"},
        {"6.0.0", "Failed to download package: HTTP 500 Internal Server Error"},
        {"7.0.0", "ZIP URLs may not carry a user name or password ('http://***@" + url.substr(7) +
                      "'); give credentials through a repository's auth settings instead"},
        {"1.0", "Skill tool version 1.0 not found in registry"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(service_error_text([&] { registry.download_package("tool", c.version); }), c.error) << c.version;
    }
}

TEST_F(RegistryClient, ATokenGoesOnlyToTheIndexOriginAcrossRedirects) {
    // Both servers write to the same log, which is keyed by path alone, so every path in this test
    // has to be different.
    TestHttpServer elsewhere;
    // index origin → elsewhere → index origin → a relative redirect there → the index file.
    redirect(registry_, "/index/tool", elsewhere.url("/bounce"), &log_);
    redirect(elsewhere, "/bounce", registry_.url("/index/back"), &log_, 307);
    // A relative target replaces the last path segment, so "final" seen from "/index/back" leads
    // to "/index/final".
    redirect(registry_, "/index/back", "final", &log_, 301);
    serve(registry_, "/index/final", index_line("1.0.0", "c", "u") + "\n", &log_);
    registry_.start();
    elsewhere.start();

    EXPECT_EQ(bearer_client(registry_.url("/index")).list_index_versions("tool"), std::vector<std::string>{"1.0.0"});
    EXPECT_EQ(log_.at("/index/tool"), "Bearer s3cret");
    // The decision is made anew for each hop. The token is withheld from the other server but sent
    // again as soon as the chain returns to the index origin.
    EXPECT_EQ(log_.at("/bounce"), "(none)");
    EXPECT_EQ(log_.at("/index/back"), "Bearer s3cret");
    EXPECT_EQ(log_.at("/index/final"), "Bearer s3cret");

    // Without a token source or provider nothing is sent at all.
    client(registry_.url("/index")).fetch_index_entries("tool");
    // record() overwrites the entry for a path, so these values come from the second fetch.
    // "(none)" proves that the request arrived without a header; a path never requested would read
    // "(not requested)".
    EXPECT_EQ(log_.at("/index/tool"), "(none)");
    EXPECT_EQ(log_.at("/index/final"), "(none)");
}

TEST_F(RegistryClient, ATokenClientFollowsTenRedirectsAndNoMore) {
    // Registers /r0 to /r10, each pointing to the next number, so a walk from /r0 passes eleven
    // redirects before it reaches /r11.
    for (int hop = 0; hop < 11; ++hop) {
        redirect(registry_, "/r" + std::to_string(hop), "/r" + std::to_string(hop + 1));
    }
    serve(registry_, "/r11", "end");
    registry_.start();
    const HttpRegistryClient registry = bearer_client(registry_.url("/"));
    // /r1 → /r11 takes ten redirects; /r0 → /r11 would take eleven.
    EXPECT_EQ(registry.send_registry_get(registry_.url("/r1"), 1024).body, "end");
    EXPECT_EQ(service_error_text([&] { registry.send_registry_get(registry_.url("/r0"), 1024); }),
              "stopped after 10 redirects");
}

TEST_F(RegistryClient, ATokenClientRefusesARedirectFromHttpsToHttp) {
    const TestCertificate certificate;
    TestHttpServer secure(certificate);
    redirect(secure, "/index/tool", registry_.url("/index/tool"));
    // The plain HTTP target answers with 200, so a client that followed the redirect would not
    // fail. The error can therefore only come from the refusal.
    serve(registry_, "/index/tool", "");
    secure.start();
    registry_.start();

    // The test certificate is passed as the CA file so that the TLS connection succeeds and the
    // redirect is reached at all. The message names the two origins without their paths.
    EXPECT_EQ(service_error_text([&] {
                  bearer_client(secure.url("/index"), certificate.cert_file()).fetch_index_entries("tool");
              }),
              "Failed to fetch skill index: refusing a redirect from https to http (" + secure.origin() + " to " +
                  registry_.origin() + ") on an authenticated request");
}

TEST_F(RegistryClient, ACredentialCommandRunsOnceForManyRequests) {
    testing::ScratchDir scratch;
    // Must be in place before the first fetch, because the folder the command runs in, and so the
    // place of its "runs" file, follows from this variable.
    const ScopedEnv xdg("XDG_CONFIG_HOME", scratch.path().string());
    const auto helper = test::write_script(scratch, "helper.sh", "echo run >> runs\necho cmd-token\n");
    serve(registry_, "/index/tool", index_line("1.0.0", "c", "u") + "\n", &log_);
    registry_.start();

    const HttpRegistryClient registry =
        client(registry_.url("/index"), {.token_source = RegistryTokenSource::command({helper.string()})});
    registry.fetch_index_entries("tool");
    registry.fetch_index_entries("tool");
    EXPECT_EQ(log_.at("/index/tool"), "Bearer cmd-token");
    // Two fetches leave a single "run" line: the second request took its token from cache_.
    EXPECT_EQ(testing::read_file(scratch.path() / "plumewise" / "runs"), "run\n");
}

TEST_F(RegistryClient, CredentialFailuresEndTheCall) {
    // With no route registered, a request without the token would get a 404 and end as an empty
    // list. An error here shows that the call stops instead of going on unauthenticated.
    registry_.start();
    // Overrides the fixture's value. The newline cannot be part of a header value, and the message
    // names the repository without quoting the token.
    const ScopedEnv bad_token("PLUMEWISE_TEST_TOKEN", "two\nlines");
    EXPECT_EQ(service_error_text([&] { bearer_client(registry_.url("/index")).fetch_index_entries("tool"); }),
              "Failed to fetch skill index: Configuration error: Repository 'reg': the token is not a valid HTTP "
              "header value");
    const ScopedEnv no_token("PLUMEWISE_TEST_TOKEN", std::nullopt);
    EXPECT_EQ(service_error_text([&] { bearer_client(registry_.url("/index")).fetch_index_entries("tool"); }),
              "Failed to fetch skill index: Configuration error: Repository 'reg' uses bearer auth, but the "
              "environment variable PLUMEWISE_TEST_TOKEN is not set or is empty");
}

TEST_F(RegistryClient, APersonalAccessTokenIsReadOnceAndSentToTheIndexOriginOnly) {
    TestHttpServer downloads;
    const std::string package = "zip bytes";
    serve(downloads, "/pkg", package, &log_);
    serve(registry_, "/index/tool", index_line("1.0.0", checksum_of(package), downloads.url("/pkg")) + "\n", &log_);
    registry_.start();
    downloads.start();

    // Held in an optional so that the test can replace or end the override at a chosen point
    // instead of at the end of the scope.
    std::optional<ScopedEnv> pat(std::in_place, "PLUMEWISE_TEST_PAT", "pat-value");
    const HttpRegistryClient with_token =
        client(registry_.url("/index"), {.provider = std::make_unique<registry::PatHeaderProvider>("PLUMEWISE_TEST_PAT")});
    // Changes the variable after the provider was made. The header must still carry "pat-value",
    // because the provider reads its token when it is constructed.
    pat.emplace("PLUMEWISE_TEST_PAT", "changed-later");
    EXPECT_EQ(with_token.download_package("tool", "1.0.0"), package);
    EXPECT_EQ(log_.at("/index/tool"), "token pat-value");
    // The index and the package are on different servers, so the download goes out without the
    // token although the same client sends both requests.
    EXPECT_EQ(log_.at("/pkg"), "(none)");

    // Set only after the client was made: available, but there is no token to send.
    pat.reset();
    const ScopedEnv unset("PLUMEWISE_TEST_PAT", std::nullopt);
    const HttpRegistryClient late =
        client(registry_.url("/index"), {.provider = std::make_unique<registry::PatHeaderProvider>("PLUMEWISE_TEST_PAT")});
    // The provider above was built while the variable was unset and does not pick this value up.
    // The fetch still succeeds and simply carries no header.
    const ScopedEnv now_set("PLUMEWISE_TEST_PAT", "too-late");
    late.fetch_index_entries("tool");
    EXPECT_EQ(log_.at("/index/tool"), "(none)");
}

TEST(PatHeaderProvider, ReportsAMissingTokenByItsVariable) {
    const ScopedEnv unset("PLUMEWISE_TEST_PAT", std::nullopt);
    const registry::PatHeaderProvider provider("PLUMEWISE_TEST_PAT");
    EXPECT_FALSE(provider.is_available());
    // is_available() looks at the environment at the time of the call, and an empty value counts
    // as set. authorization_header() uses what was read at construction, so the same provider is
    // available and still throws.
    const ScopedEnv set("PLUMEWISE_TEST_PAT", "");
    EXPECT_TRUE(provider.is_available());
    EXPECT_EQ(service_error_text([&] { provider.authorization_header(); }),
              "GitHub token not found. Set PLUMEWISE_TEST_PAT environment variable");
    // A provider made now captures the empty value and returns the scheme word with nothing after
    // it.
    EXPECT_EQ(registry::PatHeaderProvider("PLUMEWISE_TEST_PAT").authorization_header(), "token ");
}

TEST(RegistryRedirectPolicy, RefusesHttpsToHttpAndOtherSchemes) {
    const auto registry = *foundation::http::origin_of("https://reg.example:8443/index");
    // registry_origin tells whether the next address belongs to the registry, wherever the chain
    // stands now: the third case goes from a foreign http origin to the registry and yields true.
    // Leaving for another https host is allowed but yields false, and refused redirects yield
    // false as well.
    const struct {
        std::string current;
        std::string next;
        std::optional<std::string> refusal;
        bool registry_origin;
    } cases[] = {
        {"https://reg.example:8443/a", "https://reg.example:8443/b", std::nullopt, true},
        {"https://reg.example:8443/a", "https://cdn.example/b", std::nullopt, false},
        {"http://reg.example/a", "https://reg.example:8443/b", std::nullopt, true},
        {"https://reg.example:8443/a", "http://reg.example:8443/b",
         "refusing a redirect from https to http (https://reg.example:8443 to http://reg.example:8443) on an "
         "authenticated request",
         false},
        {"https://a.example/x", "http://b.example/y",
         "refusing a redirect from https to http (https://a.example to http://b.example) on an authenticated request",
         false},
        {"https://reg.example:8443/a", "ftp://reg.example/b", "refusing a redirect to the unsupported scheme 'ftp'",
         false},
    };
    for (const auto& [current, next, refusal, registry_origin] : cases) {
        const RegistryRedirectVerdict verdict = registry_redirect_policy(current, next, registry);
        EXPECT_EQ(verdict.refusal, refusal) << next;
        EXPECT_EQ(verdict.registry_origin, registry_origin) << next;
    }
}

TEST(RegistryUrls, OriginsAddressesAndOrgPackagePairs) {
    // Host names compare without regard to case, and 443 is the default port of https, so both
    // addresses have one origin.
    EXPECT_TRUE(urls_share_origin("https://r.example/a", "https://R.example:443/b"));
    EXPECT_FALSE(urls_share_origin("https://r.example/a", "http://r.example/a"));
    // An address that cannot be parsed shares an origin with nothing; the answer is false, not an
    // exception.
    EXPECT_FALSE(urls_share_origin("https://r.example/a", "not a url"));

    // These clients send no request and only build addresses. Any number of slashes at the end
    // gives the same result, and the case of the skill name is kept.
    const HttpRegistryClient slashes(RegistryClientSettings{.repository_name = "r", .index_url = "https://r/i///"});
    const HttpRegistryClient bare(RegistryClientSettings{.repository_name = "r", .index_url = "https://r/i"});
    EXPECT_EQ(slashes.index_file_url("Acme/Tool"), "https://r/i/Acme/Tool");
    EXPECT_EQ(bare.index_file_url("Acme/Tool"), "https://r/i/Acme/Tool");

    // Exactly one slash is needed for a pair. The part before it may be empty, but no slash or two
    // slashes give no pair.
    EXPECT_EQ(registry_index::split_org_package("acme/tool"), (std::pair<std::string, std::string>{"acme", "tool"}));
    EXPECT_EQ(registry_index::split_org_package("/tool"), (std::pair<std::string, std::string>{"", "tool"}));
    EXPECT_EQ(registry_index::split_org_package("tool"), std::nullopt);
    EXPECT_EQ(registry_index::split_org_package("a/b/c"), std::nullopt);

    EXPECT_EQ(std::string(invalid_url_error("redirect", "bad").what()), "Invalid redirect URL: bad");
}

TEST(ProjectCredentials, GoOnlyToHttpsOrLoopbackOrigins) {
    // Plain http is accepted only when the host is the local machine, written as an IPv4 address,
    // a name or a bracketed IPv6 address.
    for (const char* url : {"https://registry.example/index", "http://127.0.0.1:8080/i", "http://localhost/i",
                            "http://[::1]:9000/i"}) {
        EXPECT_TRUE(may_carry_project_credentials(url)) << url;
    }
    // A name that only starts like a loopback address resolves wherever its owner likes.
    for (const char* url : {"http://registry.example/index", "http://10.0.0.1/i", "ftp://registry.example/i", "nonsense",
                            "http://127.0.0.1.evil.example:19080/reg", "http://127.evil/i",
                            "http://127.0.0.1@evil.example/i", "http://localhost.evil/i"}) {
        EXPECT_FALSE(may_carry_project_credentials(url)) << url;
    }
}

}  // namespace
}  // namespace plumewise::core::registry
