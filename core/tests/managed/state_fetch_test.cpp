/*
 * Exercises both halves of obtaining the managed state: fetching it as text, then accepting it or
 * falling back to the copy on disk. The fetch cases aim an ApplyInput at local servers or files,
 * and flatten the result to one string so that bodies, errors and sign-in errors fit in the same
 * table. The acceptance cases need no network: they hand accept_managed_state a ready fetch result
 * and compare the state file on disk with the envelope written before. The last case runs both
 * halves in a row from a file source.
 */
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <regex>
#include <vector>

#include <gtest/gtest.h>

#include "apply_fixture.hpp"
#include "plumewise/core/managed/managed_store.hpp"
#include "plumewise/core/managed/state_acceptance.hpp"
#include "plumewise/foundation/http/web_url.hpp"
#include "plumewise/testing/http_server.hpp"
#include "plumewise/testing/scoped_env.hpp"

namespace plumewise::core::managed {
namespace {

namespace fs = std::filesystem;
using test::ApplyFixture;

// Two https servers on one certificate (the source's origin and another one) and a plain one.
// Every request's path and Authorization are logged.
class Servers {
public:
    // The certificate is declared ahead of the servers and the SSL_CERT_FILE override, since both
    // are built from it. Tests create Servers before they call connection(), so the override is in
    // place when the clients are made.
    Servers() : source(certificate), other(certificate), trust("SSL_CERT_FILE", certificate.cert_file().string()) {
        serve(source);
        serve(other);
        source.routes().Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.status = std::stoi(request.matches[1]);
        });
        // Declares 9437184 bytes, above the 8388608 that make 8 MiB, so the size alone is reason
        // enough to refuse it.
        source.routes().Get("/declares-9-mib", [](const httplib::Request&, httplib::Response& response) {
            declare(response, 9 * 1024 * 1024);
        });
        // The boundary itself: 8388608 bytes must still be fetched, which makes the limit
        // inclusive.
        source.routes().Get("/exactly-8-mib", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(8 * 1024 * 1024, 'x'), "application/octet-stream");
        });
        // /chain/N redirects N times before the body.
        source.routes().Get(R"(/chain/(\d+))", [this](const httplib::Request& request, httplib::Response& response) {
            // The number counts down in the path: /chain/2 leads to /chain/1, then to /chain/0,
            // which answers "end". So /chain/9 costs nine redirects and /chain/10 costs ten, one
            // more than the client follows.
            const int left = std::stoi(request.matches[1]);
            if (left == 0) return response.set_content("end", "text/plain");
            response.set_redirect(source.url("/chain/" + std::to_string(left - 1)));
        });
        // The target address is built when the request arrives, by which time the constructor has
        // started the plain server.
        source.routes().Get("/to-http", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(plain.url("/state"));
        });
        source.routes().Get("/to-other", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(other.url("/state"));
        });
        source.start();
        other.start();
        plain.start();
    }

    /// A body of `size` declared zero bytes; a client that refuses it early stops the sending.
    static void declare(httplib::Response& response, std::size_t size) {
        // httplib calls the provider again until `size` bytes are sent, passing what is left as
        // `length`. Chunks are capped at 65536 bytes, so 9 MiB takes 144 calls and is never held
        // in memory at once. A failed write returns false, which ends the sending.
        response.set_content_provider(size, "application/octet-stream",
                                      [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          const std::string chunk(std::min<std::size_t>(length, 65536), '\0');
                                          (void)offset;
                                          return sink.write(chunk.data(), chunk.size());
                                      });
    }

    std::vector<std::string> log() {
        // Returns a copy taken under the lock, because server threads may still append while the
        // test reads.
        const std::lock_guard lock(mutex_);
        return log_;
    }

    testing::TestCertificate certificate;
    testing::TestHttpServer source;
    testing::TestHttpServer other;
    testing::TestHttpServer plain;

private:
    void serve(testing::TestHttpServer& server) {
        // An entry is port, path, a space and the header, with "-" for a request without
        // Authorization, as in "40001/state -". The port tells the two https servers apart. The
        // logger runs on server threads, hence the lock.
        server.routes().set_logger([this, port = &server](const httplib::Request& request, const httplib::Response&) {
            const std::lock_guard lock(mutex_);
            const std::string authorization = request.has_header("Authorization") ? request.get_header_value("Authorization") : "-";
            log_.push_back(std::to_string(port->port()) + request.path + " " + authorization);
        });
        server.routes().Get("/state", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("envelope", "application/json");
        });
    }

    testing::ScopedEnv trust;
    std::mutex mutex_;
    std::vector<std::string> log_;
};

class StateFetch : public ::testing::Test {
protected:
    // The URL must parse, as the result is dereferenced unchecked.
    ApplyInput url_input(const std::string& url) const {
        ApplyInput input = fixture_.input();
        input.source = ManagedSource{*foundation::http::parse_web_url(url)};
        return input;
    }
    // The outcome is dropped here, so a failure to set up the clients shows only through what the
    // fetch then returns.
    RunConnection connection(const ApplyInput& input, std::optional<std::string> credential = std::nullopt) const {
        ApplyOutcome outcome = new_apply_outcome();
        return {.clients = connect_managed_run(input, outcome), .http = {.source = input.source, .credential = credential}};
    }
    // A body of more than 100 bytes is replaced by its size, so a failed expectation on 8 MiB
    // doesn't print them all. The "[sign-in] " prefix makes the error's flag visible in the
    // compared string.
    static std::string text(const Fetched<std::string>& fetched) {
        if (const auto* error = std::get_if<FetchError>(&fetched)) return (error->sign_in ? "[sign-in] " : "") + error->message;
        return std::get<std::string>(fetched).size() > 100 ? std::to_string(std::get<std::string>(fetched).size()) + " bytes"
                                                          : std::get<std::string>(fetched);
    }
    std::string fetch(const std::string& url) const {
        const ApplyInput input = url_input(url);
        return text(fetch_managed_state(input, connection(input), std::nullopt));
    }

    ApplyFixture fixture_;
};

TEST_F(StateFetch, HttpsAnswersBecomeTheEnvelopeOrAWordedError) {
    Servers servers;
    const std::string plain_state = servers.plain.url("/state");
    const struct {
        std::string path;
        std::string outcome;  ///< a pattern
    } cases[] = {
        {"/state", "envelope"},
        {"/status/401", R"(\[sign-in\] fetching the managed state failed with HTTP 401 Unauthorized)"},
        {"/status/403", "fetching the managed state failed with HTTP 403 Forbidden"},
        {"/status/500", "fetching the managed state failed with HTTP 500 Internal Server Error"},
        {"/declares-9-mib", "the managed state is larger than 8 MiB"},
        {"/exactly-8-mib", "8388608 bytes"},
        {"/chain/9", "end"},
        {"/chain/10", "can't fetch the managed state: .*too many redirects"},
        {"/to-http", "can't fetch the managed state: .*refused a redirect to " + plain_state + ": only https:// is followed"},
    };
    // regex_match has to cover the whole outcome, so a pattern needs ".*" wherever wording may
    // vary, and the literal brackets of "[sign-in]" are escaped.
    for (const auto& c : cases) {
        const std::string outcome = fetch(servers.source.url(c.path));
        EXPECT_TRUE(std::regex_match(outcome, std::regex(c.outcome))) << c.path << ": " << outcome;
    }
    // No credential was given, so every logged request, redirected ones included, must have come
    // without Authorization.
    for (const std::string& line : servers.log()) EXPECT_TRUE(line.ends_with(" -")) << line;
}

TEST_F(StateFetch, TheBearerGoesToTheSourcesOriginOnly) {
    Servers servers;
    // One redirect crosses from the source's port to the other server's. The credential must reach
    // the first request and be gone from the second, while the fetch still succeeds.
    const ApplyInput input = url_input(servers.source.url("/to-other"));
    EXPECT_EQ(text(fetch_managed_state(input, connection(input, "Bearer tok-123"), std::nullopt)), "envelope");
    const std::string source_port = std::to_string(servers.source.port());
    const std::string other_port = std::to_string(servers.other.port());
    std::vector<std::string> log = servers.log();
    // Two servers log from their own threads, so the order of entries isn't relied on; both lists
    // are sorted before the comparison.
    std::sort(log.begin(), log.end());
    std::vector<std::string> expected = {source_port + "/to-other Bearer tok-123", other_port + "/state -"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(log, expected);
}

TEST_F(StateFetch, NoFetchWithASignInProblemOrWithoutHttps) {
    // Nothing has to listen at this address: a sign-in problem, or a connection without clients,
    // must be answered before a request is tried.
    const ApplyInput input = url_input("https://127.0.0.1:9/state.dsse");
    EXPECT_EQ(text(fetch_managed_state(input, connection(input), "sign-in needed: x")), "[sign-in] sign-in needed: x");
    EXPECT_EQ(text(fetch_managed_state(input, {.http = {.source = input.source}}, std::nullopt)),
              "can't fetch the managed state from https://127.0.0.1:9/state.dsse: https isn't available");
}

TEST_F(StateFetch, AFileSourceIsARegularFileReadUpToItsCap) {
    // Opening a fifo for reading blocks until a writer appears, and /dev/zero never ends. Both
    // would hang a fetch that read before checking the file type.
    const fs::path fifo = fixture_.scratch().path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The 9 MiB file comes back as 8388609 bytes, one more than 8 MiB. Reading stops there, yet
    // the result can still be told from a file of exactly 8 MiB.
    const fs::path big = fixture_.scratch().write("big", std::string(9 * 1024 * 1024, 'x'));
    const struct {
        fs::path path;
        std::string outcome;
    } cases[] = {
        {"/dev/zero", "can't read the managed state /dev/zero: not a regular file"},
        {fifo, "can't read the managed state " + fifo.string() + ": not a regular file"},
        {fixture_.scratch().path() / "missing", "can't read the managed state " +
                                                    (fixture_.scratch().path() / "missing").string() +
                                                    ": No such file or directory"},
        {big, "8388609 bytes"},
        {fixture_.scratch().write("small", "envelope"), "envelope"},
    };
    for (const auto& c : cases) {
        ApplyInput input = fixture_.input();
        input.source = ManagedSource{c.path};
        // An empty connection is enough, as a file source uses no https client.
        EXPECT_EQ(text(fetch_managed_state(input, {}, std::nullopt)), c.outcome) << c.path;
    }
}

class StateAcceptance : public ::testing::Test {
protected:
    // Prepares the envelope and its folder but writes no state file. Tests call save() when they
    // want one, and the stream there wouldn't create a missing folder.
    StateAcceptance() {
        saved_ = fixture_.envelope(fixture_.payload({{"issued_at", "2026-02-01T00:00:00Z"}}));
        fs::create_directories(managed_folder(fixture_.data()));
    }
    void save() const { std::ofstream(state_dsse_path(fixture_.data()), std::ios::binary) << saved_; }
    std::string saved_on_disk() const { return testing::read_file(state_dsse_path(fixture_.data())); }
    // The highest issue time equals that of saved_, so the saved state still verifies against this
    // record: only a state issued earlier is refused.
    static AcceptanceRecord accepted() {
        return {.subject = "team-a", .highest_issued_at = time::parse_rfc3339("2026-02-01T00:00:00Z")};
    }
    /// The accepted state's issue time and problem, or the error that ends the run.
    std::string accept(const Fetched<std::string>& fetched, AcceptanceRecord record = accepted()) const {
        try {
            const AcceptedState state = accept_managed_state(fixture_.input(), record, fetched);
            // A problem accompanies a state when the fetched one was unusable and the saved one
            // took its place.
            return time::format_rfc3339(state.state.issued_at) + (state.problem ? " / " + *state.problem : "");
        } catch (const ServiceError& error) {
            return std::string("ended: ") + error.what();
        }
    }

    ApplyFixture fixture_;
    std::string saved_;
};

TEST_F(StateAcceptance, ANewerStateReplacesTheSavedOneByteForByte) {
    save();
    const std::string newer = fixture_.envelope(fixture_.payload({{"issued_at", "2026-03-01T00:00:00Z"}}));
    EXPECT_EQ(accept(newer), "2026-03-01T00:00:00Z");
    EXPECT_EQ(saved_on_disk(), newer);
}

TEST_F(StateAcceptance, ARefusedOrMissingFetchFallsBackToTheSavedState) {
    // Signs with a key of its own but under the id k1, so the key lookup succeeds and the
    // signature check is what fails.
    const testing::Ed25519TestSigner intruder;
    const std::string older = fixture_.envelope(fixture_.payload());
    const std::string tampered = intruder.envelope(fixture_.payload({{"issued_at", "2026-03-01T00:00:00Z"}}).dump(), "k1");
    const struct {
        std::string name;
        Fetched<std::string> fetched;
        std::string outcome;
    } cases[] = {
        {"older", older,
         "2026-02-01T00:00:00Z / Validation error: managed state refused: it was issued at 2026-01-01 00:00:00 UTC, "
         "before the state already accepted (2026-02-01 00:00:00 UTC)"},
        {"tampered", tampered,
         "2026-02-01T00:00:00Z / Validation error: managed state is not signed by a pinned key: a signature names a "
         "pinned key (k1) but doesn't verify"},
        {"sign-in", FetchError{.message = "sign-in needed: the credential command exited with exit code: 3", .sign_in = true},
         "2026-02-01T00:00:00Z / Invalid operation: sign-in needed: the credential command exited with exit code: 3"},
    };
    // One save serves all the rows, because each must leave the file untouched for the next.
    save();
    for (const auto& c : cases) {
        EXPECT_EQ(accept(c.fetched), c.outcome) << c.name;
        EXPECT_EQ(saved_on_disk(), saved_) << c.name;
    }
}

TEST_F(StateAcceptance, WithoutASavedStateThatVerifiesTheErrorEndsTheRun) {
    const FetchError failed{.message = "can't fetch the managed state: x"};
    // Nothing is saved yet, so there is no state to fall back to and the fetch error itself is
    // thrown.
    EXPECT_EQ(accept(failed), "ended: Invalid operation: can't fetch the managed state: x");
    save();
    // The saved state no longer verifies against a record that has moved past it.
    const AcceptanceRecord later{.subject = "team-a", .highest_issued_at = time::parse_rfc3339("2026-03-01T00:00:00Z")};
    // The saved envelope is a month older than this record allows. The run ends with the fetch
    // error, not with the reason the saved state was turned down, and the file stays on disk.
    EXPECT_EQ(accept(failed, later), "ended: Invalid operation: can't fetch the managed state: x");
    EXPECT_EQ(saved_on_disk(), saved_);
}

TEST_F(StateAcceptance, AFileSourceVerifiesWithoutHttps) {
    ApplyInput input = fixture_.input();
    // A throwing builder must not escape connect_managed_run; it is recorded as an "https" failure
    // and the run goes on.
    input.build_clients = []() -> ManagedClients { throw std::runtime_error("libcurl is missing"); };
    ApplyOutcome outcome = new_apply_outcome();
    const RunConnection connection{.clients = connect_managed_run(input, outcome), .http = {.source = input.source}};
    EXPECT_EQ(outcome.failures, (std::vector<std::pair<std::string, std::string>>{{"https", "can't set up https: libcurl is missing"}}));

    fixture_.publish(fixture_.payload());
    // The empty record holds no earlier issue time or subject, as on a first run.
    const AcceptedState state = accept_managed_state(input, {}, fetch_managed_state(input, connection, std::nullopt));
    EXPECT_EQ(state.state.subject, "team-a");
    EXPECT_FALSE(state.problem);
    EXPECT_EQ(saved_on_disk(), testing::read_file(fixture_.state_file()));
}

}  // namespace
}  // namespace plumewise::core::managed
