#include "plumewise/core/model/file_errors.hpp"

#include <gtest/gtest.h>

namespace plumewise::core::model {
namespace {

// Only a parse error gives up its message, so that a caller can word the reader's message as its own.
TEST(FileErrors, OnlyAParseErrorGivesUpItsMessage) {
    EXPECT_EQ(parse_error_message(file_parse_error("line 1")), "line 1");
    ServiceError in_context = file_parse_error("x");
    EXPECT_EQ(parse_error_message(in_context.add_context("Failed to load a: ")), std::nullopt);
    EXPECT_EQ(parse_error_message(file_io_error("denied")), std::nullopt);
    EXPECT_EQ(parse_error_message(ServiceError::validation("Parse error: x")), std::nullopt);
}

}  // namespace
}  // namespace plumewise::core::model
