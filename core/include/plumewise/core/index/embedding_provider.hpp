#pragma once

// The embedding client the core service holds for indexing and semantic search.

#include <string>

namespace plumewise::core {

/// Turns texts into embedding vectors for the skill index.
class EmbeddingProvider {
public:
    virtual ~EmbeddingProvider() = default;
};

/// The client of an OpenAI-compatible embeddings endpoint. Creating it does no input or output;
/// it never reads the environment itself.
class OpenAiEmbeddingProvider final : public EmbeddingProvider {
public:
    OpenAiEmbeddingProvider(std::string base_url, std::string model, std::string api_key)
        : base_url_(std::move(base_url)), model_(std::move(model)), api_key_(std::move(api_key)) {}

    const std::string& base_url() const { return base_url_; }
    const std::string& model() const { return model_; }
    bool has_api_key() const { return !api_key_.empty(); }

private:
    std::string base_url_;
    std::string model_;
    std::string api_key_;
};

}  // namespace plumewise::core
