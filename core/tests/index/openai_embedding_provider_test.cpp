#include "plumewise/core/index/openai_embedding_provider.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/fake_embeddings.hpp"
#include "plumewise/testing/http_server.hpp"

namespace plumewise::core::index {
namespace {

using testing::EmbeddingFailure;
using testing::FakeEmbeddings;

constexpr const char* kKey = "sk-embedding-secret";

std::string failure_text(const EmbeddingProvider& provider, std::string_view text = "hello") {
    try {
        provider.embed(text);
    } catch (const ServiceError& error) {
        EXPECT_EQ(error.kind(), ServiceError::Kind::Custom);
        EXPECT_EQ(std::string(error.what()).find(kKey), std::string::npos) << error.what();
        return error.what();
    }
    return "(no error)";
}

TEST(OpenAiEmbeddingProvider, PostsOneRequestPerTextToTheEmbeddingsPath) {
    FakeEmbeddings fake(testing::EmbeddingMode::Exact, {"pdf", "git"});
    const OpenAiEmbeddingProvider provider(fake.base_url() + "//", "small-model", kKey);

    EXPECT_EQ(provider.embed("Git helper\nCommits for you"), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(provider.embed_text("Git helper\nCommits for you"), (std::vector<float>{0, 1, 0}));

    const std::vector<testing::RecordedEmbeddingRequest> requests = fake.requests();
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0], requests[1]);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/embeddings");
    EXPECT_EQ(requests[0].authorization, std::string("Bearer ") + kKey);
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(requests[0].body, R"({"input":"Git helper\nCommits for you","model":"small-model"})");
}

TEST(OpenAiEmbeddingProvider, SendsAnEmptyKeyAsABareBearer) {
    FakeEmbeddings fake;
    OpenAiEmbeddingProvider(fake.base_url(), "m", "").embed("x");
    // The server drops the blank after "Bearer" as optional white space at the end of a value.
    EXPECT_EQ(fake.requests().at(0).authorization, "Bearer");
}

TEST(OpenAiEmbeddingProvider, TakesTheFirstOfSeveralVectors) {
    FakeEmbeddings fake(testing::EmbeddingMode::Exact, {"pdf"});
    fake.script_failure(EmbeddingFailure::TwoElements);
    EXPECT_EQ(OpenAiEmbeddingProvider(fake.base_url(), "m", kKey).embed("pdf"), (std::vector<float>{1, 0}));
}

TEST(OpenAiEmbeddingProvider, ReportsEachFailureInItsOwnWords) {
    FakeEmbeddings fake;
    const OpenAiEmbeddingProvider provider(fake.base_url(), "m", kKey);
    const std::pair<EmbeddingFailure, std::string> cases[] = {
        {EmbeddingFailure::Unauthorized, "OpenAI API error 401 Unauthorized: " + std::string(testing::kUnauthorizedBody)},
        {EmbeddingFailure::EmptyData, "No embeddings returned from OpenAI"},
        {EmbeddingFailure::MissingData, "Failed to parse OpenAI response: missing field `data` in the response"},
        {EmbeddingFailure::Infinite,
         "Failed to parse OpenAI response: embedding value 1 (1e+39) is not a finite 32-bit float"},
    };
    for (const auto& [failure, expected] : cases) {
        fake.script_failure(failure);
        EXPECT_EQ(failure_text(provider), expected);
    }
    fake.script_failure(EmbeddingFailure::CloseConnection);
    EXPECT_TRUE(failure_text(provider).starts_with("OpenAI API request failed: ")) << failure_text(provider);
}

TEST(OpenAiEmbeddingProvider, ReadsFailureMarkersInTheText) {
    FakeEmbeddings fake;
    const OpenAiEmbeddingProvider provider(fake.base_url(), "m", kKey);
    EXPECT_EQ(failure_text(provider, "Broken\n" + testing::failure_marker(EmbeddingFailure::EmptyData)),
              "No embeddings returned from OpenAI");
    EXPECT_EQ(provider.embed("fine").size(), 1U);
}

TEST(OpenAiEmbeddingProvider, RefusesAnAnswerNestedTooDeep) {
    testing::TestHttpServer deep;
    deep.routes().Post("/v1/embeddings", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"data":[{"embedding":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}]}",
                             "application/json");
    });
    deep.start();
    const OpenAiEmbeddingProvider provider(deep.url("/v1"), "m", kKey);
    EXPECT_EQ(failure_text(provider), "Failed to parse OpenAI response: arrays and objects nest deeper than 128 levels");
}

TEST(OpenAiEmbeddingProvider, GivesUpOnAnEndpointThatStopsAnswering) {
    testing::TestHttpServer hung;
    hung.routes().Post("/v1/embeddings", [&hung](const httplib::Request&, httplib::Response& response) {
        hung.pause(std::chrono::seconds{30});
        response.set_content("{}", "application/json");
    });
    hung.start();
    foundation::http::ClientOptions options = embedding_client_options();
    options.idle_timeout = std::chrono::milliseconds{200};
    const OpenAiEmbeddingProvider provider(hung.url("/v1"), "m", kKey, options);
    EXPECT_TRUE(failure_text(provider).starts_with("OpenAI API request failed: request to ")) << failure_text(provider);
}

TEST(OpenAiEmbeddingProvider, ReportsAnEndpointThatCannotBeReached) {
    std::string closed_origin;
    {
        const testing::TestHttpServer gone;
        closed_origin = gone.origin();
    }
    const OpenAiEmbeddingProvider provider(closed_origin + "/v1", "m", kKey);
    EXPECT_TRUE(failure_text(provider).starts_with("OpenAI API request failed: cannot connect to ")) << failure_text(provider);
}

}  // namespace
}  // namespace plumewise::core::index
