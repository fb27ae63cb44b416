/*
 * Checks how web URLs of repository folders are taken apart into a clone URL, a ref and a
 * subfolder, and which texts are refused. Most tests are tables of a URL and its expected result,
 * with the URL printed on a mismatch. The last two cover the steps around parsing: turning a ref
 * text into a branch or commit, and splitting a known ref off a path.
 */
#include "plumewise/core/model/github_tree_url.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"

namespace plumewise::core::model {
namespace {

// Mixed case on purpose: it shows where the text is kept as given and where it is lowered.
const std::string kCommit40 = "0123456789ABCDEF0123456789abcdef01234567";

TEST(GitHubTreeUrl, SplitsUrlsIntoCloneUrlRefAndSubdir) {
    struct Case {
        std::string url;
        GitHubTreeParts expected;
    };
    // The ref is the one segment after "tree", and percent escapes in the subfolder are decoded. A
    // ref in the path wins over a branch query, and the first of two branch values counts. On
    // another host "tree/main" stays part of the repository path, the query is dropped, and ".git"
    // goes before the fragment.
    const Case cases[] = {
        {"https://github.com/o/r/tree/main/skills/x", {"https://github.com/o/r.git", "main", "skills/x"}},
        {"https://github.com/o/r/tree/main", {"https://github.com/o/r.git", "main", std::nullopt}},
        {"https://github.com/o/r/tree/" + kCommit40 + "/a", {"https://github.com/o/r.git", kCommit40, "a"}},
        {"https://github.com/o/r/tree/v1/a%20b/c", {"https://github.com/o/r.git", "v1", "a b/c"}},
        {"https://GitHub.com/o/r/tree/main", {"https://github.com/o/r.git", "main", std::nullopt}},
        {"https://github.com/o/r", {"https://github.com/o/r.git", std::nullopt, std::nullopt}},
        {"https://github.com/o/r.git?branch=dev", {"https://github.com/o/r.git", "dev", std::nullopt}},
        {"https://git.example/o/r?branch=dev&branch=x", {"https://git.example/o/r.git", "dev", std::nullopt}},
        {"https://git.example/o/r/tree/main?x=1#part",
         {"https://git.example/o/r/tree/main.git#part", std::nullopt, std::nullopt}},
        {"https://github.com/o/r/tree/main/x?branch=dev", {"https://github.com/o/r.git", "main", "x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_github_tree_url(c.url), c.expected) << c.url;
}

TEST(GitHubTreeUrl, RefusesTextsThatAreNoUsableUrl) {
    struct Case {
        std::string url;
        std::string message;
    };
    // The escapes decode to a slash inside a segment, to "..", to a colon and to a byte that is
    // not valid UTF-8. The checks must therefore look at decoded segments, since the raw text
    // looks harmless.
    const Case cases[] = {
        {"https://github.com/o/r/tree/feat%2Fx/skills", "Invalid operation: Invalid GitHub tree URL path"},
        {"https://github.com/o/r/tree/%2E%2E/skills", "Invalid operation: Invalid GitHub tree URL path"},
        {"https://github.com/o/r/tree/c%3A/skills", "Invalid operation: Invalid GitHub tree URL path"},
        {"https://github.com/o/r/tree/main/%FF", "Invalid operation: Invalid GitHub tree URL path"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(test::service_error_text([&] { parse_github_tree_url(c.url); }), c.message) << c.url;
    // Only the start of the message is compared, which leaves the wording of the parser's own
    // reason open.
    EXPECT_TRUE(test::service_error_text([] {
                    parse_github_tree_url("not a url");
                }).starts_with("Invalid operation: Invalid git URL: "));
}

TEST(GitHubTreeUrl, RecognisesOnlyPlainTreeUrlsOfTheWebHost) {
    struct Case {
        std::string url;
        std::optional<std::string> tree_path;  // none: not a tree URL
    };
    // The path found still begins with the ref, as in "main/skills/x". Empty segments are skipped,
    // so a doubled slash does no harm, while an escaped slash, backslash or NUL, a "." segment or
    // a missing scheme each give no path.
    const Case cases[] = {
        {"https://github.com/o/r/tree/main/skills/x", "main/skills/x"},
        {"https://github.com//o/r/tree/main", "main"},
        {"https://github.com/o/r/tree", std::nullopt},  // a tree URL without a ref
        {"https://github.com/o/r/blob/main/x", std::nullopt},
        {"https://git.example/o/r/tree/main", std::nullopt},
        {"https://github.com/o/r/tree/feat%2Fx", std::nullopt},
        {"https://github.com/o/r/tree/a%5Cb", std::nullopt},
        {"https://github.com/o/r/tree/a%00b", std::nullopt},
        {"https://github.com/o/r/tree/main/.", std::nullopt},
        {"github.com/o/r/tree/main", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(github_tree_subdir(c.url), c.tree_path) << c.url;
        // The two functions differ for one row: a URL ending in "/tree" is a tree URL, yet has no
        // path to return.
        const bool tree = c.tree_path.has_value() || c.url == "https://github.com/o/r/tree";
        EXPECT_EQ(is_github_tree_url(c.url), tree) << c.url;
    }
    EXPECT_EQ(parse_github_url_parts("https://github.com/o/r/tree/a%20b"),
              (std::vector<std::string>{"o", "r", "tree", "a b"}));
}

TEST(GitHubTreeUrl, RefTextsBecomeCommitsOnlyWhenTakenFromATreeUrl) {
    const std::string tree_url = "https://github.com/o/r/tree/" + kCommit40;
    const std::string other_url = "https://git.example/o/r?branch=" + kCommit40;
    std::string lower = kCommit40;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    // Without a ref text the result is the default branch, even though this URL names a commit:
    // the URL only decides how a given text is read.
    EXPECT_EQ(git_ref_from_text(std::nullopt, tree_url), GitRef::default_branch());
    EXPECT_EQ(git_ref_from_text(kCommit40, tree_url), GitRef::commit(lower));
    // The same 40 hex digits from a URL that is no tree URL stay a branch name, with their case
    // unchanged, since branch names are case sensitive.
    EXPECT_EQ(git_ref_from_text(kCommit40, other_url), GitRef::branch(kCommit40));
    EXPECT_EQ(git_ref_from_text("main", tree_url), GitRef::branch("main"));
}

TEST(GitHubTreeUrl, StripsAPathPrefixOnlyAtASegmentBoundary) {
    using Kind = PathPrefixMatch::Kind;
    EXPECT_EQ(strip_path_prefix("main", "main"), (PathPrefixMatch{Kind::Equal, ""}));
    // The prefix may span several segments, as a branch name with a slash does, and the rest comes
    // back without its leading slash. "mainline/a" below shares four characters with "main", but
    // the next one is no slash, so it does not match.
    EXPECT_EQ(strip_path_prefix("feat/x/skills/a", "feat/x"), (PathPrefixMatch{Kind::Under, "skills/a"}));
    EXPECT_EQ(strip_path_prefix("mainline/a", "main"), (PathPrefixMatch{Kind::NotUnder, ""}));
    EXPECT_EQ(strip_path_prefix("v2/a", "v1"), (PathPrefixMatch{Kind::NotUnder, ""}));
}

}  // namespace
}  // namespace plumewise::core::model
