/*
 * Checks a query's model and vector length against the index's record: no record passes, and a
 * difference in either gives the message.
 */
#include "plumewise/core/index/embedding_record.hpp"

namespace plumewise::core::index {

std::optional<std::string> query_mismatch(const std::optional<EmbeddingRecord>& record, std::string_view model,
                                          std::size_t dimensions) {
    if (!record || (record->model == model && record->dimensions == dimensions)) return std::nullopt;
    return "the index was built with " + record->model + "; run `plumewise index rebuild --force`";
}

}  // namespace plumewise::core::index
