#pragma once

// The `embedding_json` column: a JSON array of 32-bit floats in their shortest text. Reading it
// is the hot path of every search, so it has its own small reader instead of a JSON parser.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plumewise::core::index {

/// "[0.5,-1,1e-05]". Throws ServiceError (Custom, the reason alone) for a value that is not
/// finite, which no reader could take back.
std::string embedding_to_json(std::span<const float> values);

/// Reads a JSON array of numbers, each as the nearest 32-bit float. Throws ServiceError (Custom,
/// the reason and the offset) for any other text and for a number beyond the range of a float.
std::vector<float> embedding_from_json(std::string_view text);
/// cosine_similarity(query, embedding_from_json(text)), scored while the text is read, with
/// nothing kept: the scan's path through every row. Throws what embedding_from_json throws.
float embedding_json_similarity(std::string_view text, std::span<const float> query);

}  // namespace plumewise::core::index
