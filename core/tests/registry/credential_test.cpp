/*
 * Checks how a registry token is obtained from a command or an environment variable, and which
 * results are kept. The fixture's resolve() passes its own cache and a ten-second limit to
 * resolve_registry_token. Command scripts append a line to "runs" in their working folder, so
 * runs() tells a fresh execution from a cached answer. Variables are changed between calls to show
 * that they are not cached, and the last test covers turning a token into a header.
 */
#include "plumewise/core/registry/credential.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "credential_script.hpp"
#include "plumewise/testing/scoped_env.hpp"

namespace plumewise::core::registry {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using test::service_error_text;

class RegistryToken : public ::testing::Test {
protected:
    /// A command that appends a line to "runs" for every run, waits a little so that callers
    /// overlap, and prints "tok-{number of runs}".
    RegistryTokenSource counting_command() const {
        // The relative name "runs" resolves against the command's working folder, the "plumewise"
        // folder below XDG_CONFIG_HOME. The script counts after its sleep, so overlapping runs
        // would also show up in the number it prints. tr removes the padding some wc versions add.
        const fs::path helper = test::write_script(scratch_, "count.sh",
                                                   "echo run >> runs\nsleep 0.3\nprintf 'tok-%s\\n' "
                                                   "\"$(wc -l < runs | tr -d ' ')\"\n");
        return RegistryTokenSource::command({helper.string()});
    }
    std::size_t runs() const {
        const std::string text = testing::read_file(scratch_.path() / "plumewise" / "runs");
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    std::string resolve(std::string_view repository, std::string_view index_url, const RegistryTokenSource& source) {
        return resolve_registry_token(repository, index_url, source, options_);
    }

    testing::ScratchDir scratch_;
    // Its initializer calls scratch_.path(), so scratch_ must stay declared before it.
    ScopedEnv xdg_{"XDG_CONFIG_HOME", scratch_.path().string()};
    CredentialTokenCache cache_;
    CredentialOptions options_{.cache = &cache_, .command_time_limit = std::chrono::seconds(10)};
};

TEST_F(RegistryToken, ACommandRunsOncePerKeyAcrossConcurrentCallers) {
    const RegistryTokenSource source = counting_command();
    std::vector<std::future<std::string>> callers;
    for (int i = 0; i < 6; ++i) {
        // std::launch::async forces a thread per caller. The default policy may defer the work
        // until get(), and the callers would then run one after another without overlapping.
        callers.push_back(std::async(std::launch::async, [&] { return resolve("reg", "https://r/index", source); }));
    }
    for (auto& caller : callers) EXPECT_EQ(caller.get(), "tok-1");
    EXPECT_EQ(runs(), 1u);

    // Another repository name or another index URL is another key.
    EXPECT_EQ(resolve("other", "https://r/index", source), "tok-2");
    EXPECT_EQ(resolve("reg", "https://r/other-index", source), "tok-3");
    // The first key still yields "tok-1" after two other keys were resolved, and the count stays
    // at 3, so keys do not displace each other.
    EXPECT_EQ(resolve("reg", "https://r/index", source), "tok-1");
    EXPECT_EQ(runs(), 3u);
}

TEST_F(RegistryToken, AFailedCommandIsRunAgainAndItsLaterTokenKept) {
    // The marker file makes only the first run exit with 3. The failure is not cached, so the
    // second call runs the script again; the third is answered from the cache, which gives two
    // runs for three calls.
    const fs::path helper = test::write_script(scratch_, "flaky.sh",
                                               "echo run >> runs\n"
                                               "if [ ! -e failed-once ]; then touch failed-once; exit 3; fi\n"
                                               "echo good-token\n");
    const RegistryTokenSource source = RegistryTokenSource::command({helper.string()});
    EXPECT_EQ(service_error_text([&] { resolve("reg", "https://r/", source); }),
              "Credential command '" + helper.string() + "' failed (exit code: 3)");
    EXPECT_EQ(resolve("reg", "https://r/", source), "good-token");
    EXPECT_EQ(resolve("reg", "https://r/", source), "good-token");
    EXPECT_EQ(runs(), 2u);
}

TEST_F(RegistryToken, ABearerVariableIsReadAtEveryCall) {
    // The source is made once, before the variable has any of these values. Unset, blank and
    // invalid UTF-8 values all give the same message.
    const RegistryTokenSource source = RegistryTokenSource::bearer_env("PLUMEWISE_TEST_BEARER");
    const std::string unset =
        "Configuration error: Repository 'reg' uses bearer auth, but the environment variable "
        "PLUMEWISE_TEST_BEARER is not set or is empty";
    {
        const ScopedEnv variable("PLUMEWISE_TEST_BEARER", std::nullopt);
        EXPECT_EQ(service_error_text([&] { resolve("reg", "https://r/", source); }), unset);
    }
    {
        const ScopedEnv variable("PLUMEWISE_TEST_BEARER", " \t ");
        EXPECT_EQ(service_error_text([&] { resolve("reg", "https://r/", source); }), unset);
    }
    {
        const ScopedEnv variable("PLUMEWISE_TEST_BEARER", "\xff\xfe");
        EXPECT_EQ(service_error_text([&] { resolve("reg", "https://r/", source); }), unset);
    }
    // Blanks alone are refused, but blanks around a real value are passed on untouched.
    const ScopedEnv variable("PLUMEWISE_TEST_BEARER", "  padded  ");
    EXPECT_EQ(resolve("reg", "https://r/", source), "  padded  ");
}

TEST(BearerHeaderValue, RefusesTextThatCouldEndTheHeaderLine) {
    const std::optional<foundation::http::Header> header = bearer_header_value("abc\tdef");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->name, "Authorization");
    EXPECT_EQ(header->value, "Bearer abc\tdef");
    EXPECT_TRUE(header->secret);
    // The explicit length 5 keeps the NUL and the "x" after it; a plain C string would stop at
    // "nul". The tab accepted above is the one control character here that passes.
    for (const std::string& token :
         std::vector<std::string>{"line\nfeed", "carriage\rreturn", std::string("nul\0x", 5), "bell\x07", "del\x7f"}) {
        EXPECT_FALSE(bearer_header_value(token)) << token;
    }
}

}  // namespace
}  // namespace plumewise::core::registry
