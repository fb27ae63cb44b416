#include "plumewise/core/storage/git_browser_url.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"

namespace plumewise::core::storage {
namespace {

TEST(GitBrowserUrl, RefusesTreeUrlsWithTheFieldsToWriteInstead) {
    struct Case {
        std::string url;
        std::string message;  // "(no error)" when the URL may be cloned
    };
    const std::string prefix = "Invalid operation: git cannot clone the GitHub browser url '";
    const std::string advice = "'. Use the repository url with the subdirectory and branch in their own fields: url = ";
    const Case cases[] = {
        {"https://github.com/o/r/tree/main/skills/x",
         prefix + "https://github.com/o/r/tree/main/skills/x" + advice +
             "\"https://github.com/o/r.git\", subdir = \"skills/x\", ref = { branch = \"main\" }"},
        {"https://github.com/o/r/tree/v1.0", prefix + "https://github.com/o/r/tree/v1.0" + advice +
                                                 "\"https://github.com/o/r.git\", ref = { branch = \"v1.0\" }"},
        {"https://github.com/o/r.git", "(no error)"},
        {"https://github.com/o/r/tree/feat%2Fx/a", "(no error)"},
        {"https://git.example/o/r/tree/main/x", "(no error)"},
        {"git@github.com:o/r.git", "(no error)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::service_error_text([&] { reject_github_browser_url(c.url); }), c.message) << c.url;
}

}  // namespace
}  // namespace plumewise::core::storage
