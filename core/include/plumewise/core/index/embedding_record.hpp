#pragma once

// What an index's vectors were made with: scores between vectors of two models, or of two
// lengths, mean nothing, so a search checks its query against this before it ranks.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace plumewise::core::index {

/// The model (`embedding_model`, whatever endpoint served it) and the vector length of an index.
struct EmbeddingRecord {
    std::string model;
    std::size_t dimensions = 0;

    friend bool operator==(const EmbeddingRecord&, const EmbeddingRecord&) = default;
};

/// "the index was built with {model}; run `plumewise index rebuild --force`" when a query vector
/// of `dimensions` components from `model` cannot be compared with the rows `record` describes;
/// none when it can. An index without a record counts as built by `model`.
std::optional<std::string> query_mismatch(const std::optional<EmbeddingRecord>& record, std::string_view model,
                                          std::size_t dimensions);

}  // namespace plumewise::core::index
