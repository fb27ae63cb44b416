/*
 * Finds where a quoted TOML string ends by scanning from its opening quote. `at` must be a valid
 * index, since it is read at once.
 */
#include "toml/string_end.hpp"

#include <string>

namespace plumewise::core::toml {

std::size_t string_end(std::string_view text, std::size_t at) {
    const char quote = text[at];
    const bool basic = quote == '"';
    const std::string triple(3, quote);
    const bool multi_line = text.substr(at, 3) == triple;
    at += multi_line ? 3 : 1;
    while (at < text.size()) {
        if (basic && text[at] == '\\') {
            // Skips the escaped byte too, so `\"` does not close the string. This may step past
            // the end, so the final return uses the size and not `at`.
            at += 2;
        } else if (multi_line && text.substr(at, 3) == triple) {
            at += 3;
            // Up to two quotes right before the closing ones belong to the content.
            for (int extra = 0; extra < 2 && at < text.size() && text[at] == quote; ++extra) ++at;
            return at;
        } else if (!multi_line && text[at] == quote) {
            return at + 1;
        } else {
            ++at;
        }
    }
    return text.size();
}

}  // namespace plumewise::core::toml
