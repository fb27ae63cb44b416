/*
 * Writes float vectors as JSON arrays and reads them back, either into a vector or straight into a
 * cosine score. Both readings drive the same one-pass parser, which hands over each number as soon
 * as it is parsed, so they accept and refuse the same texts. Values that are not finite are
 * refused in both directions.
 */
#include "index/embedding_json.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

#include "index/decimal_float.hpp"
#include "plumewise/core/index/embedding_math.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/foundation/text/float_text.hpp"

namespace plumewise::core::index {

namespace {

// Reads the array with one cursor; every error names the byte offset it stopped at.
class ArrayReader {
public:
    explicit ArrayReader(std::string_view text) : text_(text) {}

    /// Gives each number to `take`, in order.
    template <typename Take>
    void read(Take take) {
        expect('[');
        if (peek() == ']') {
            ++at_;
        } else {
            for (;;) {
                take(number());
                // Shortcut for a comma directly after the number; the check below also handles
                // whitespace before it. After either comma a number must follow, so "[1,]" fails.
                if (at_ < text_.size() && text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                if (peek() == ',') {
                    ++at_;
                    continue;
                }
                expect(']');
                break;
            }
        }
        // Called only to skip trailing whitespace, so that anything left after it is an error.
        peek();
        if (at_ != text_.size()) fail("trailing characters");
    }

private:
    char peek() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' ||
                                      text_[at_] == '\r')) {
            ++at_;
        }
        // The end of the text reads as '\0', which matches no wanted character and no digit, so a
        // truncated array fails in expect or number.
        return at_ < text_.size() ? text_[at_] : '\0';
    }

    void expect(char wanted) {
        if (peek() != wanted) fail(std::string("expected '") + wanted + "'");
        ++at_;
    }

    float number() {
        const char first = peek();
        // from_chars would also take "inf", "-inf", "nan", "-nan" and a leading '+', none of
        // which is JSON, and a value that is not finite is never stored.
        const char digit = first == '-' && at_ + 1 < text_.size() ? text_[at_ + 1] : first;
        if (digit < '0' || digit > '9') fail("expected a number");
        float value = 0;
        const char* begin = text_.data() + at_;
        // A declined fast reading leaves at_ where it was, and from_chars starts again from the
        // same byte.
        if (const char* fast_end = read_decimal_float(begin, text_.data() + text_.size(), value)) {
            at_ += static_cast<std::size_t>(fast_end - begin);
            return value;
        }
        const std::from_chars_result read = std::from_chars(begin, text_.data() + text_.size(), value);
        // For example 1e39, as the largest float is about 3.4e38.
        if (read.ec == std::errc::result_out_of_range) fail("number out of range of a 32-bit float");
        if (read.ec != std::errc()) fail("expected a number");
        at_ += static_cast<std::size_t>(read.ptr - begin);
        return value;
    }

    [[noreturn]] void fail(const std::string& reason) const {
        throw ServiceError::custom(reason + " at offset " + std::to_string(at_) + " of the embedding");
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::string embedding_to_json(std::span<const float> values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!std::isfinite(values[i])) {
            throw ServiceError::custom("value " + std::to_string(i) + " (" +
                                       foundation::text::shortest_float_text(values[i]) + ") is not a finite number");
        }
        if (i > 0) text += ',';
        text += foundation::text::shortest_float_text(values[i]);
    }
    return text + "]";
}

std::vector<float> embedding_from_json(std::string_view text) {
    // The values grow in one buffer per thread and leave it as one allocation of the exact size.
    thread_local std::vector<float> values;
    // Clearing keeps the capacity for the next call on this thread, and drops what a reading that
    // threw may have left behind.
    values.clear();
    ArrayReader(text).read([&](float value) { values.push_back(value); });
    return std::vector<float>(values.begin(), values.end());
}

// No vector is built, which spares an allocation per stored embedding. The result is taken only
// after the whole array has been accepted, so malformed text throws and never yields a partial
// score.
float embedding_json_similarity(std::string_view text, std::span<const float> query) {
    StreamedCosine cosine(query);
    ArrayReader(text).read([&](float value) { cosine.add(value); });
    return cosine.result();
}

}  // namespace plumewise::core::index
