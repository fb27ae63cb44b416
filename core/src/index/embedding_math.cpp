// Built with -ffp-contract=off (see core/CMakeLists.txt): a fused multiply-add would change
// the scores in their last bits.

#include "plumewise/core/index/embedding_math.hpp"

#include <cmath>
#include <cstddef>

namespace plumewise::core::index {

float cosine_similarity(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size()) return 0.0F;
    float dot = 0.0F;
    float a_squares = 0.0F;
    float b_squares = 0.0F;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        a_squares += a[i] * a[i];
        b_squares += b[i] * b[i];
    }
    if (a_squares == 0.0F || b_squares == 0.0F) return 0.0F;
    return dot / (std::sqrt(a_squares) * std::sqrt(b_squares));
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
