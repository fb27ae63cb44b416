// Built with -ffp-contract=off (see core/CMakeLists.txt): a fused multiply-add would change
// the scores in their last bits.

#include "plumewise/core/index/embedding_math.hpp"

#include <cmath>
#include <cstddef>

namespace plumewise::core::index {

float cosine_similarity(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size()) return 0.0F;
    StreamedCosine cosine(a);
    for (const float value : b) cosine.add(value);
    return cosine.result();
}

void normalize_embedding(std::span<float> values) {
    if (values.empty()) return;
    float squares = 0.0F;
    for (const float value : values) squares += value * value;
    const float norm = std::sqrt(squares);
    if (!(norm > 1e-10F)) return;
    for (float& value : values) value /= norm;
}

}  // namespace plumewise::core::index
