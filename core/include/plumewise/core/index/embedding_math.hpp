#pragma once

// Vector arithmetic over embeddings, in 32-bit floats and index order so that every caller
// gets the same scores to the last bit.

#include <span>

namespace plumewise::core::index {

/// The cosine of the angle between `a` and `b`; 0 when their lengths differ or either has no
/// length or a zero norm.
float cosine_similarity(std::span<const float> a, std::span<const float> b);

/// Divides every value by the vector's L2 norm when the norm exceeds 1e-10; leaves shorter
/// vectors (and the empty one) as they are.
void normalize_embedding(std::span<float> values);

}  // namespace plumewise::core::index
