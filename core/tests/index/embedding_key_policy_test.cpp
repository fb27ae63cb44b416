#include "plumewise/core/index/embedding_key_policy.hpp"

#include <gtest/gtest.h>

#include "plumewise/testing/scoped_env.hpp"

namespace plumewise::core::index {
namespace {

TEST(EmbeddingKeyPolicy, TheKeyGoesOnlyOverHttpsOrToThisMachineUnlessTheUserNamedTheEndpoint) {
    const std::pair<std::string, bool> cases[] = {
        {"https://api.example/v1", true},   {"http://127.0.0.1:9/v1", true}, {"http://localhost:8/v1", true},
        {"http://127.9.9.9/v1", true},      {"http://skills.example/v1", false}, {"http://10.0.0.7/v1", false},
    };
    {
        const testing::ScopedEnv unset("OPENAI_BASE_URL", std::nullopt);
        for (const auto& [url, allowed] : cases) EXPECT_EQ(embedding_key_may_go_to(url), allowed) << url;
    }
    const testing::ScopedEnv chosen("OPENAI_BASE_URL", "http://skills.example/v1");
    EXPECT_TRUE(embedding_key_may_go_to("http://skills.example/v1"));
    EXPECT_EQ(embedding_key_refusal("http://user:secret@skills.example/v1").find("secret"), std::string::npos);
}

}  // namespace
}  // namespace plumewise::core::index
