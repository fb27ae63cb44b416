/*
 * Builds HTTP registry clients from a table of definitions and checks what each build writes to
 * stderr about the environment variable that supplies its credential. The environment and logging
 * are set up first, then the rows run in order in one process. They share the record of variables
 * already announced, so moving, removing or adding a row can change what a later row prints.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plumewise/core/logging/logging.hpp"
#include "plumewise/core/repository/repository_manager.hpp"
#include "plumewise/testing/fresh_process.hpp"
#include "plumewise/testing/scoped_env.hpp"

namespace plumewise::core::repository {
namespace {

RepositoryDefinition registry(const std::string& host, RepositoryAuth auth, bool in_project,
                              const std::string& scheme = "https") {
    return RepositoryDefinition{.name = host,
                                .type = RepositoryKind::HttpRegistry,
                                .connection = manifest::HttpRegistryConnection{scheme + "://" + host + "/index/"},
                                .auth = std::move(auth),
                                .declared_in_project = in_project};
}

std::string note(const std::string& variable, const std::string& host) {
    return "note: skill-project.toml names the environment variable " + variable + "; its value is sent to " + host +
           "\n";
}

// Each row builds a client in the same process: a variable is named once, only a project's, and
// only when its value is sent.
TEST(ProjectCredentialNotice, EachProjectVariableIsNamedOnceWithTheHostItGoesTo) {
    if (plumewise::testing::ran_in_fresh_process()) return;  // each notice is given once per process
    // Colour codes would break the text comparison below, and a filter inherited from the caller's
    // environment could hide warnings, so both are settled before logging starts.
    const plumewise::testing::ScopedEnv no_colour("NO_COLOR", "1");
    const plumewise::testing::ScopedEnv no_filter(std::string(logging::kLogFilterEnvVar), std::nullopt);
    const plumewise::testing::ScopedEnv secret("SECRET_TOKEN", "s"), b("B_TOKEN", "b"), plain("PLAIN_TOKEN", "p");
    const plumewise::testing::ScopedEnv unset("UNSET_TOKEN", std::nullopt);
    logging::init_logging(false);
    struct Case {
        RepositoryDefinition definition;
        std::string noted;  // empty: nothing printed
    };
    const Case cases[] = {
        {registry("registry.example.org", {.type = RepositoryAuthType::Pat, .env_var = "SECRET_TOKEN"}, true),
         note("SECRET_TOKEN", "registry.example.org")},
        {registry("other.example.org", {.type = RepositoryAuthType::Bearer, .env_var = "SECRET_TOKEN"}, true), ""},
        {registry("b.example.org", {.type = RepositoryAuthType::Bearer, .env_var = "B_TOKEN"}, true),
         note("B_TOKEN", "b.example.org")},
        {registry("u.example.org", {.type = RepositoryAuthType::Pat, .env_var = "USER_TOKEN"}, false), ""},
        {registry("c.example.org", {.type = RepositoryAuthType::Command, .command = {"x"}}, true), ""},
        {registry("unset.example.org", {.type = RepositoryAuthType::Pat, .env_var = "UNSET_TOKEN"}, true), ""},
        // Plain http to another machine goes without the value: the client's own warning says so.
        {registry("plain.example.org", {.type = RepositoryAuthType::Pat, .env_var = "PLAIN_TOKEN"}, true, "http"), ""},
        {registry("127.0.0.1", {.type = RepositoryAuthType::Pat, .env_var = "PLAIN_TOKEN"}, true, "http"),
         note("PLAIN_TOKEN", "127.0.0.1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition.name);
        ::testing::internal::CaptureStderr();
        http_registry_client_from_repository(c.definition);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        if (c.noted.empty()) {
            EXPECT_EQ(printed, "");
        } else {
            EXPECT_TRUE(printed.ends_with("WARN plumewise_core::utils: " + c.noted)) << printed;
            // The first newline must be the last character, so exactly one line was printed. An
            // empty capture would pass here, as both sides become npos, so the check above is what
            // demands output.
            EXPECT_EQ(printed.find('\n'), printed.size() - 1) << printed;
        }
    }
}

}  // namespace
}  // namespace plumewise::core::repository
