#pragma once

// A sample text with one small edit, for tests that show what a reader makes of each departure
// from the sample.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace plumewise::testing {

/// `text` with its first `from` replaced by `to`; a `from` that the text lacks fails the test.
inline std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace plumewise::testing
