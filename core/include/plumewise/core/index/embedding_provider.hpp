#pragma once

// The embedding client the core service holds for indexing and semantic search.

#include <string>
#include <string_view>
#include <vector>

namespace plumewise::core::index {

/// Turns one text into one embedding vector. Failures are ServiceError of kind Custom. Shared
/// and read-only: calls may come from any thread at once.
class EmbeddingProvider {
public:
    virtual ~EmbeddingProvider() = default;

    /// The vector of `text`; reindexing asks through this one.
    virtual std::vector<float> embed(std::string_view text) const = 0;
    /// The same request and result as embed; searching asks through this one.
    virtual std::vector<float> embed_text(std::string_view text) const { return embed(text); }
    /// Where the requests go, as it may be shown to a user (no secret in it); empty when unknown.
    virtual std::string endpoint() const { return {}; }
};

}  // namespace plumewise::core::index
