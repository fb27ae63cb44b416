/*
 * Runs `fetch_origin_to_cache` against HTTP servers started by the tests and checks how
 * conditional requests, recorded validators and cached content depend on each other. `ZipHost`
 * serves one archive and logs the conditional headers it receives, while the fixture holds a
 * scratch cache that the tests inspect or damage between fetches. A first fetch records the entity
 * tag, date and content hash for the URL, and a later one needs both that record and the content
 * under `zip`. Further cases cover failing hosts, unusable tags and a redirect from https to http.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "../logging/captured_stderr.hpp"
#include "../model/service_error_text.hpp"
#include "fetch_test_support.hpp"
#include "plumewise/core/cache/cache_index_files.hpp"
#include "plumewise/core/logging/logging.hpp"
#include "plumewise/foundation/crypto/sha256.hpp"
#include "plumewise/testing/http_server.hpp"

namespace plumewise::core::install {
namespace {

namespace fs = std::filesystem;
using core::test::CapturedStderr;
using core::test::occurrences;
using plumewise::testing::read_file;
using plumewise::testing::ScratchDir;
using plumewise::testing::TestHttpServer;

constexpr const char* kLastModified = "Tue, 01 Dec 2026 10:00:00 GMT";

/// A ZIP host that revalidates with an entity tag, or answers every request the same way.
class ZipHost {
public:
    // `Revalidating` answers 304 only when the entity tag matches, `AlwaysNotModified` answers 304
    // even to a request without validators, and `Failing` answers 503.
    enum class Mode { Revalidating, AlwaysNotModified, Failing };

    // The quotes are part of an entity tag's value, so the default tag holds them too. The handler
    // captures `this`, so the host must stay where it was built; its mutex member already rules
    // out copies and moves.
    explicit ZipHost(std::string archive, std::string etag = "\"v1\"") : archive_(std::move(archive)), etag_(std::move(etag)) {
        server_->routes().Get("/skill.zip", [this](const httplib::Request& request, httplib::Response& response) {
            // Requests are handled off the test's thread, while the test calls `set_mode` and
            // `conditional_headers`, so the mode and the log are touched under the lock.
            std::lock_guard lock(mutex_);
            // An absent header reads as an empty string, so an unconditional request is logged as
            // `|`. Logging comes before the mode is looked at, so refused requests count as well.
            conditional_.push_back(request.get_header_value("If-None-Match") + "|" +
                                   request.get_header_value("If-Modified-Since"));
            if (mode_ == Mode::Failing) {
                response.status = 503;
            } else if (mode_ == Mode::AlwaysNotModified || request.get_header_value("If-None-Match") == etag_) {
                response.status = 304;
            } else {
                // Only a full answer carries validators. The date is not compared above, so a
                // request that sends just `If-Modified-Since` gets the whole archive.
                response.set_header("ETag", etag_);
                response.set_header("Last-Modified", kLastModified);
                response.set_content(archive_, "application/zip");
            }
        });
        server_->start();
        // Kept as text so that `url()` still works after `go_down()` has destroyed the server.
        url_ = server_->url("/skill.zip");
    }

    const std::string& url() const { return url_; }
    void set_mode(Mode mode) {
        std::lock_guard lock(mutex_);
        mode_ = mode;
    }
    /// "If-None-Match|If-Modified-Since" of each request so far.
    std::vector<std::string> conditional_headers() {
        std::lock_guard lock(mutex_);
        return conditional_;
    }
    void go_down() { server_.reset(); }

private:
    std::string archive_;
    std::string etag_;
    std::unique_ptr<TestHttpServer> server_ = std::make_unique<TestHttpServer>();
    std::string url_;
    std::mutex mutex_;
    Mode mode_ = Mode::Revalidating;
    std::vector<std::string> conditional_;
};

class ZipUrlFetchTest : public ::testing::Test {
protected:
    ZipUrlFetchTest() { logging::init_logging(false); }

    fs::path cache() const { return scratch_.path() / "cache"; }
    fs::path validators_file() const { return cache() / "index" / cache::kZipValidatorsFileName; }
    // Each call gets a new context over the same cache directory, so successive fetches in a test
    // share that cache.
    placement::FetchedSkill fetch(const std::string& url) {
        return fetch_origin_to_cache(test::fetch_context(cache(), scratch_.path()), model::ZipUrlOrigin{url});
    }
    // Removes the content but leaves the index, so the recorded validators then refer to content
    // that is gone.
    void clean_zip_entries() { fs::remove_all(cache() / "zip"); }

    ScratchDir scratch_;
    // The skill sits in a `tool` folder inside the archive, which is why the first fetch ends in
    // `extracted/tool`.
    const std::string archive_ = test::zip_of({{"tool/SKILL.md", test::skill_md("tool", "3.0.0")}});
};

TEST_F(ZipUrlFetchTest, TheFirstGetRecordsValidatorsAndA304ReusesTheCache) {
    ZipHost host(archive_);

    const placement::FetchedSkill first = fetch(host.url());
    EXPECT_EQ(first.skill_dir, first.workspace.path() / "extracted/tool");
    EXPECT_EQ(first.resolved.version, "3.0.0");
    const cache::ZipValidator recorded = *cache::ZipValidators::load(cache()).lookup(host.url());
    EXPECT_EQ(recorded.etag, "\"v1\"");
    EXPECT_EQ(recorded.last_modified, kLastModified);
    // The hash is taken over the bytes of the archive, not over the extracted files.
    EXPECT_EQ(recorded.content_hash, foundation::crypto::sha256_hex(archive_));
    const std::string validators_text = read_file(validators_file());

    const placement::FetchedSkill second = fetch(host.url());
    // After a 304 the skill is served from the cache folder named by the recorded hash, not from a
    // newly extracted workspace.
    EXPECT_EQ(second.skill_dir, cache() / "zip" / recorded.content_hash);
    EXPECT_EQ(second.resolved.checksum, first.resolved.checksum);
    EXPECT_EQ(read_file(validators_file()), validators_text) << "a 304 rewrites no validator";
    // Exactly two requests: the first has no validators, the second sends the tag and the date
    // together.
    EXPECT_EQ(host.conditional_headers(), (std::vector<std::string>{"|", std::string("\"v1\"|") + kLastModified}));
}

TEST_F(ZipUrlFetchTest, WhenTheHostFailsTheCachedContentIsUsedWithANotice) {
    ZipHost host(archive_);
    fetch(host.url());
    const cache::ZipValidator recorded = *cache::ZipValidators::load(cache()).lookup(host.url());
    // Starts with the parenthesis that closes the cause of the failure, so the same tail fits both
    // an HTTP status and a lost connection.
    const std::string notice_tail = "); using the content cached on " + time::format_utc_display(recorded.fetched_at) +
                                    " instead (hash " + recorded.content_hash + ")";

    host.set_mode(ZipHost::Mode::Failing);
    {
        CapturedStderr captured;
        EXPECT_TRUE(fs::exists(fetch(host.url()).skill_dir / "SKILL.md"));
        const std::string text = captured.text();
        EXPECT_NE(text.find("could not fetch '" + host.url() + "' (Invalid operation: Failed to download '" + host.url() +
                            "': HTTP status 503 Service Unavailable" + notice_tail),
                  std::string::npos)
            << text;
    }

    const std::string url = host.url();
    host.go_down();
    {
        CapturedStderr captured;
        EXPECT_TRUE(fs::exists(fetch(url).skill_dir / "SKILL.md"));
        const std::string text = captured.text();
        // With no server left, the wording of the connection error is not pinned down. The check
        // stops at the colon, and the tail is looked for separately.
        EXPECT_NE(text.find("could not fetch '" + url + "' (Invalid operation: Failed to download '" + url + "': "),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(notice_tail), std::string::npos) << text;
    }

    // Without the cached content there is nothing to fall back on.
    clean_zip_entries();
    // `rfind` with position 0 returns 0 only if the text begins with the prefix, so this is a
    // check of how the message starts.
    EXPECT_EQ(core::test::service_error_text([&] { fetch(url); }).rfind("Invalid operation: Failed to download '" + url, 0),
              0u);
}

TEST_F(ZipUrlFetchTest, A304ForContentNoLongerCachedDownloadsOnceMore) {
    ZipHost host(archive_);
    fetch(host.url());
    clean_zip_entries();

    CapturedStderr captured;
    EXPECT_EQ(fetch(host.url()).resolved.version, "3.0.0");
    EXPECT_EQ(occurrences(captured.text(), "is no longer in the content cache; re-downloading"), 1u);
    // The first download, the conditional request answered with 304, and the unconditional one
    // that fetches the archive again.
    EXPECT_EQ(host.conditional_headers().size(), 3u);

    // A host that answers 304 to the unconditional request too.
    clean_zip_entries();
    // A 304 to a request without validators leaves nothing to reuse, so fetching must end in an
    // error and not in another retry.
    host.set_mode(ZipHost::Mode::AlwaysNotModified);
    EXPECT_EQ(core::test::service_error_text([&] { fetch(host.url()); }),
              "Invalid operation: '" + host.url() +
                  "' returned 304 Not Modified to an unconditional request (no validators were sent)");
}

TEST_F(ZipUrlFetchTest, AnEntityTagThatIsNotPlainAsciiIsNotRecorded) {
    // The two escaped bytes are one character in UTF-8, outside ASCII.
    ZipHost host(archive_, "\"caf\xc3\xa9\"");

    fetch(host.url());
    fetch(host.url());

    EXPECT_EQ(cache::ZipValidators::load(cache()).lookup(host.url())->etag, std::nullopt);
    // Only the tag is dropped. The date is still recorded and sent, and this host answers it with
    // a full download.
    EXPECT_EQ(host.conditional_headers().back(), std::string("|") + kLastModified);
}

TEST_F(ZipUrlFetchTest, ARecordedValidatorThatCouldInjectAHeaderIsNotSent) {
    ZipHost host(archive_);
    fetch(host.url());
    const cache::ZipValidator recorded = *cache::ZipValidators::load(cache()).lookup(host.url());
    nlohmann::json tampered = nlohmann::json::parse(read_file(validators_file()));
    // The CR and LF would end the `If-None-Match` line, and the rest would go out as a header of
    // its own.
    tampered[host.url()]["etag"] = "\"v1\"\r\nX-Injected: 1";
    // `write` takes a path relative to the scratch folder, hence `fs::relative`.
    scratch_.write(fs::relative(validators_file(), scratch_.path()), tampered.dump());

    EXPECT_EQ(fetch(host.url()).resolved.version, "3.0.0");
    // The recorded date was left intact, yet it is not sent either: one bad field rules out the
    // whole record for this request.
    EXPECT_EQ(host.conditional_headers().back(), "|") << "the next download is unconditional";
    EXPECT_EQ(cache::ZipValidators::load(cache()).lookup(host.url())->etag, recorded.etag) << "and records sound validators";
}

TEST_F(ZipUrlFetchTest, AnHttpsUrlThatRedirectsToHttpIsRefused) {
    const plumewise::testing::TestCertificate certificate;
    TestHttpServer secure(certificate);
    ZipHost plain(archive_);
    secure.routes().Get("/skill.zip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(plain.url(), 302);
    });
    secure.start();
    FetchContext context = test::fetch_context(cache(), scratch_.path());
    // Makes the client accept the test certificate, so the fetch gets past the TLS handshake and
    // fails on the redirect.
    context.http.ca_file = certificate.cert_file();

    const std::string refused = core::test::service_error_text(
        [&] { fetch_origin_to_cache(context, model::ZipUrlOrigin{secure.url("/skill.zip")}); });
    EXPECT_NE(refused.find("refusing a redirect from https to http (" + secure.origin()), std::string::npos) << refused;
    // The refusal has to come before the redirect target is contacted, so its log must stay empty.
    EXPECT_TRUE(plain.conditional_headers().empty()) << "the plain host was asked";
}

}  // namespace
}  // namespace plumewise::core::install
