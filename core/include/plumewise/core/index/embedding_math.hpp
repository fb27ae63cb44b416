#pragma once

// Vector arithmetic over embeddings, in 32-bit floats and index order so that every caller
// gets the same scores to the last bit.

#include <cmath>
#include <cstddef>
#include <span>

namespace plumewise::core::index {

/// The cosine of the angle between `a` and `b`; 0 when their lengths differ or either has no
/// length or a zero norm.
float cosine_similarity(std::span<const float> a, std::span<const float> b);

/// cosine_similarity(a, b) with the components of `b` given one at a time, in index order: the
/// same float operations in the same order, so the same score to the last bit. Inline, for the
/// scan that scores while it reads; the files that use it are compiled with -ffp-contract=off
/// (core/CMakeLists.txt), as a fused multiply-add would change the last bits.
class StreamedCosine {
public:
    explicit StreamedCosine(std::span<const float> a) : a_(a) {}

    void add(float b) {
        if (taken_ < a_.size()) {
            const float a = a_[taken_];
            dot_ += a * b;
            a_squares_ += a * a;
            b_squares_ += b * b;
        }
        ++taken_;
    }

    float result() const {
        if (taken_ != a_.size()) return 0.0F;
        if (a_squares_ == 0.0F || b_squares_ == 0.0F) return 0.0F;
        return dot_ / (std::sqrt(a_squares_) * std::sqrt(b_squares_));
    }

private:
    std::span<const float> a_;
    std::size_t taken_ = 0;
    float dot_ = 0.0F;
    float a_squares_ = 0.0F;
    float b_squares_ = 0.0F;
};

/// Divides every value by the vector's L2 norm when the norm exceeds 1e-10; leaves shorter
/// vectors (and the empty one) as they are.
void normalize_embedding(std::span<float> values);

}  // namespace plumewise::core::index
