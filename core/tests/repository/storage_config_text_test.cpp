/*
 * Pins the one-line text form of a StorageConfig, with absent fields shown as None and optional
 * ones that are present as quoted text inside Some.
 */
#include "plumewise/core/repository/storage_config_text.hpp"

#include <gtest/gtest.h>

namespace plumewise::core::repository {
namespace {

TEST(StorageConfigText, EveryFieldInOrderWithNoneSomeAndQuotedEscapes) {
    EXPECT_EQ(storage_config_text({.type = "s3"}),
              "StorageConfig { storage_type: \"s3\", repository: None, bucket: None, region: None, endpoint: None, "
              "base_url: None }");
    // A quote, a backslash and a line feed each come out as a two-character escape, so the text
    // stays on one line: the endpoint's line feed is printed as a backslash and n.
    EXPECT_EQ(storage_config_text({.type = "s\"3",
                                   .repository = "r",
                                   .bucket = "b\\k",
                                   .region = "eu",
                                   .endpoint = "e\n",
                                   .base_url = "https://x"}),
              "StorageConfig { storage_type: \"s\\\"3\", repository: Some(\"r\"), bucket: Some(\"b\\\\k\"), "
              "region: Some(\"eu\"), endpoint: Some(\"e\\n\"), base_url: Some(\"https://x\") }");
}

}  // namespace
}  // namespace plumewise::core::repository
