#pragma once

// The embedding client the core service holds for indexing and semantic search.

#include <string>
#include <string_view>
#include <vector>

#include "plumewise/core/errors/errors.hpp"

namespace plumewise::core::index {

/// The endpoint gave no answer at all: the call timed out, or no connection carried it. A reindex
/// stops asking an endpoint that does this.
class EmbeddingNotAnswered : public ServiceError {
public:
    EmbeddingNotAnswered(ServiceError error, bool timed_out) : ServiceError(std::move(error)), timed_out_(timed_out) {}
    bool timed_out() const { return timed_out_; }

private:
    bool timed_out_;
};

/// Turns one text into one embedding vector. Failures are ServiceError of kind Custom, an
/// EmbeddingNotAnswered where no answer came. Shared and read-only: calls may come from any
/// thread at once.
class EmbeddingProvider {
public:
    virtual ~EmbeddingProvider() = default;

    /// The vector of `text`; reindexing asks through this one.
    virtual std::vector<float> embed(std::string_view text) const = 0;
    /// The same request and result as embed; searching asks through this one.
    virtual std::vector<float> embed_text(std::string_view text) const { return embed(text); }
    /// Where the requests go, as it may be shown to a user (no secret in it); empty when unknown.
    virtual std::string endpoint() const { return {}; }
    /// The model the vectors come from; empty when unknown.
    virtual std::string model() const { return {}; }
};

}  // namespace plumewise::core::index
