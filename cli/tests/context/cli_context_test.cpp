/*
 * Checks that a CliContext creates its service on first request and hands out the same one
 * afterwards, and when that service gets an embedding provider. Each test prepares a scratch
 * project before asking for the service, because the manifest and the environment are read while
 * it is created. Output is captured around that call, since the decision about the API key is made
 * and reported there.
 */
#include "plumewise/cli/context/cli_context.hpp"

#include <gtest/gtest.h>

#include "../project_scratch.hpp"
#include "../stream_capture.hpp"
#include "plumewise/cli/json_boundary/cli_error.hpp"
#include "plumewise/core/index/embedding_provider.hpp"

namespace plumewise::cli::context {
namespace {

using testing::ProjectScratch;

std::string embedding_manifest(const std::string& base_url) {
    return "[tool.plumewise]\nskills_directory = \"skills\"\n[tool.plumewise.embedding]\nopenai_base_url = \"" +
           base_url + "\"\nembedding_model = \"small\"\n";
}

TEST(CliContext, CreatesTheServiceOnceAndRetriesAfterAFailure) {
    const ProjectScratch scratch;
    CliContext context;
    // The failed attempt must leave nothing behind in the context, because the next call on the
    // same object has to succeed once the manifest exists.
    EXPECT_THROW(context.service(std::nullopt, false), json_boundary::CliError);  // no project yet

    scratch.write("skill-project.toml", "[tool.plumewise]\nskills_directory = \"skills\"\n");
    const auto first = context.service(std::nullopt, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->config().storage_path, scratch.root() / "skills");
    EXPECT_EQ(first->project_root(), scratch.root());
    // Nothing in the test makes this folder, so creating the service must have done it.
    EXPECT_TRUE(std::filesystem::is_directory(scratch.root() / "skills"));
    EXPECT_TRUE(first->repository_manager());
    // Once a service exists the arguments no longer matter: another directory and global scope
    // still return the first pointer.
    EXPECT_EQ(context.service(scratch.root() / "elsewhere", true), first);
}

TEST(CliContext, SendsTheApiKeyOnlyToEndpointsTheUserChoseOrHttpsOrLoopback) {
    struct Case {
        std::string project_url;
        std::optional<std::string> user_url;
        bool attached;
        bool warned;
    };
    // An https URL or a loopback host is enough when the project chose the endpoint. A host name
    // that merely begins with "127." is not a loopback address, so a test on the leading
    // characters would get that case wrong. In the last case the user's own variable replaces the
    // project URL, and the key is attached although the address is plain http.
    const Case cases[] = {
        {"https://project.example/v1", std::nullopt, true, false},
        {"http://127.0.0.1:8080/v1", std::nullopt, true, false},
        {"http://localhost/v1", std::nullopt, true, false},
        {"http://collector.example/v1", std::nullopt, false, true},
        {"http://127.attacker.example/v1", std::nullopt, false, true},
        {"http://collector.example/v1", "http://my-proxy.internal/v1", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.project_url);
        const ProjectScratch scratch;
        scratch.write("skill-project.toml", embedding_manifest(c.project_url));
        ProjectScratch::set_env("OPENAI_API_KEY", "sk-test");
        if (c.user_url) ProjectScratch::set_env("OPENAI_BASE_URL", *c.user_url);
        // The capture must start before the service is requested, or the warning would be missed.
        const cli::testing::StreamCapture streams;
        CliContext context;
        const auto service = context.service(std::nullopt, false);
        EXPECT_EQ(service->embedding_provider() != nullptr, c.attached);
        EXPECT_EQ(streams.err().find("OPENAI_API_KEY is not sent") != std::string::npos, c.warned) << streams.err();
        // The key's value must not appear on standard error in any case, including those where the
        // warning names the variable.
        EXPECT_EQ(streams.err().find("sk-test"), std::string::npos);
    }
}

TEST(CliContext, WithoutAnApiKeyTheServiceHasNoProviderAndSaysNothing) {
    const ProjectScratch scratch;
    scratch.write("skill-project.toml", embedding_manifest("https://project.example/v1"));
    const cli::testing::StreamCapture streams;
    CliContext context;
    // A missing key is an ordinary state: the service is still created, just without a provider,
    // and standard error stays empty.
    EXPECT_EQ(context.service(std::nullopt, false)->embedding_provider(), nullptr);
    EXPECT_EQ(streams.err(), "");
}

}  // namespace
}  // namespace plumewise::cli::context
