#pragma once

#include <string>

#include "plumewise/core/index/embedding_provider.hpp"
#include "plumewise/foundation/http/client.hpp"

namespace plumewise::core::index {

/// The client options of the embeddings endpoint: 10 s to connect and 60 s for the whole call, so
/// that a stalled endpoint holds neither a command that reindexes nor a server's request thread.
foundation::http::ClientOptions embedding_client_options();

/// The client of an OpenAI-compatible embeddings endpoint: one POST to "{base_url}/embeddings"
/// per text. The key goes only to the endpoint's own origin and never into a message.
/// Creating it does no input or output; it never reads the environment itself.
class OpenAiEmbeddingProvider final : public EmbeddingProvider {
public:
    OpenAiEmbeddingProvider(std::string base_url, std::string model, std::string api_key,
                            foundation::http::ClientOptions options = embedding_client_options());

    const std::string& base_url() const { return base_url_; }
    std::string model() const override { return model_; }

    /// Fails with "OpenAI API request failed: {reason}" (an EmbeddingNotAnswered when the call
    /// timed out or found no connection), "OpenAI API error {status}: {body}",
    /// "Failed to parse OpenAI response: {reason}" (a vector with a component that is not a
    /// finite 32-bit float included) or "No embeddings returned from OpenAI".
    std::vector<float> embed(std::string_view text) const override;
    /// "{base_url}/embeddings" with any user information in it replaced by "***".
    std::string endpoint() const override;

private:
    std::string base_url_;
    std::string model_;
    std::string api_key_;
    foundation::http::Client client_;
};

}  // namespace plumewise::core::index
