/*
 * Checks the guards that keep names and paths inside a chosen folder. Component checks judge a
 * single name by its text, while resolve_path_within_root consults the disk, follows links and
 * compares the result with the canonical root. A fixture lays out a root folder beside an outside
 * one, so that escapes have a real target. The refusals are checked by kind, and in several cases
 * by their exact detail.
 */
#include "plumewise/core/model/path_safety.hpp"

#include <gtest/gtest.h>

#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::model {
namespace {

namespace fs = std::filesystem;
using Kind = PathSecurityError::Kind;

TEST(ValidatePathComponent, RefusesTraversalSeparatorsAndDrives) {
    struct Case {
        std::string component;
        Kind kind;
        std::string message;
    };
    // The ".." test looks anywhere in the text, so "a..b" is refused although it is a single name.
    // Both slash styles count as separators on every platform, and "C:" is treated as absolute.
    const Case cases[] = {
        {"", Kind::InvalidComponent, "Invalid path component: Path component is empty"},
        {"a..b", Kind::TraversalAttempt,
         "Path traversal attempt detected: Path component 'a..b' contains directory traversal characters"},
        {"..", Kind::TraversalAttempt,
         "Path traversal attempt detected: Path component '..' contains directory traversal characters"},
        {"a/b", Kind::TraversalAttempt,
         "Path traversal attempt detected: Path component 'a/b' contains directory traversal characters"},
        {"a\\b", Kind::TraversalAttempt,
         "Path traversal attempt detected: Path component 'a\\b' contains directory traversal characters"},
        {"C:", Kind::InvalidComponent, "Invalid path component: Path component 'C:' appears to be an absolute path"},
    };
    for (const Case& c : cases) {
        try {
            validate_path_component(c.component);
            ADD_FAILURE() << "accepted '" << c.component << "'";
        } catch (const PathSecurityError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.component;
            EXPECT_EQ(error.what(), c.message);
        }
    }
    // A single "." passes here, so callers that need a real name have to rule it out themselves,
    // as the cache identity check does.
    for (std::string_view fine : {".", ".hidden", "pdf-tools", "v1.2"}) EXPECT_EQ(validate_path_component(fine), fine);
}

TEST(ValidateCacheIdentityComponent, WrapsPathErrorsAsValidation) {
    // Returns "accepted" when nothing is thrown, which matches none of the expected messages.
    auto message_of = [](std::string_view component) {
        try {
            validate_cache_identity_component(component);
        } catch (const ServiceError& error) {
            EXPECT_EQ(error.kind(), ServiceError::Kind::Validation);
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(message_of(""), "Validation error: cache identity component must not be empty");
    EXPECT_EQ(message_of("."), "Validation error: cache identity component must not be '.'");
    EXPECT_EQ(message_of("a/b"),
              "Validation error: invalid cache identity component: Path traversal attempt detected: Path component "
              "'a/b' contains directory traversal characters");
    std::string_view name = "acme-repo";
    // Equal data pointers show that the result refers to the caller's characters, so it is valid
    // only as long as they are.
    EXPECT_EQ(validate_cache_identity_component(name).data(), name.data());
    EXPECT_EQ(cache_index_dir("/c"), fs::path("/c/index"));
}

// Builds root/docs/a.md and, next to root, outside/secret.txt. Each test gets its own scratch
// folder, so links and folders added by one test do not reach another.
class ResolvePathWithinRoot : public ::testing::Test {
protected:
    ResolvePathWithinRoot() {
        fs::create_directories(root() / "docs");
        scratch.write("root/docs/a.md", "a");
        scratch.write("outside/secret.txt", "s");
    }
    fs::path root() const { return scratch.path() / "root"; }
    // Results are canonical, so expected paths must be too; the scratch folder may itself lie
    // behind a link.
    fs::path canonical_root() const { return fs::canonical(root()); }

    PathSecurityError refusal(const fs::path& candidate) const {
        try {
            fs::path resolved = resolve_path_within_root(candidate, root());
            ADD_FAILURE() << "accepted " << candidate << " as " << resolved;
        } catch (const PathSecurityError& error) {
            return error;
        }
        return PathSecurityError(Kind::InvalidComponent, "none");
    }

    testing::ScratchDir scratch;
};

TEST_F(ResolvePathWithinRoot, ReturnsCanonicalPathsInsideTheRoot) {
    // An existing file, a missing tail under an existing folder, and a missing tail holding ".."
    // all resolve: new/../other cancels new by name and leaves root/other.
    EXPECT_EQ(resolve_path_within_root(root() / "docs/./a.md", root()), canonical_root() / "docs/a.md");
    EXPECT_EQ(resolve_path_within_root(root() / "docs/new/deeper", root()), canonical_root() / "docs/new/deeper");
    EXPECT_EQ(resolve_path_within_root(root() / "new/../other", root()), canonical_root() / "other");
}

TEST_F(ResolvePathWithinRoot, RefusesADotDotThatClimbsOutOfTheMissingTail) {
    // The first ".." cancels missing and brings the path back to root, and the second steps above
    // it. The detail quotes the candidate as it was given.
    fs::path candidate = root() / "missing/../../x";
    PathSecurityError error = refusal(candidate);
    EXPECT_EQ(error.kind(), Kind::EscapesRoot);
    EXPECT_EQ(error.detail(), "Path '" + candidate.string() + "' attempts to escape root directory '" +
                                  canonical_root().string() + "'");
}

TEST_F(ResolvePathWithinRoot, RefusesExistingPathsOutsideAndSiblingPrefixes) {
    // This folder's path starts with the same characters as the root's, so comparing whole path
    // parts is what keeps it out.
    fs::create_directories(scratch.path() / "rootx");
    EXPECT_EQ(refusal(root() / "../outside/secret.txt").kind(), Kind::EscapesRoot);
    EXPECT_EQ(refusal(root() / "../rootx/new").kind(), Kind::EscapesRoot);  // not a text-prefix test
    EXPECT_EQ(refusal("/etc/passwd").kind(), Kind::EscapesRoot);
}

TEST_F(ResolvePathWithinRoot, RefusesALinkThatLeavesTheRootNamingItsTarget) {
    // The candidate lies under root by its text, and only following the link reveals the outside
    // target. The detail therefore names the resolved file.
    fs::create_directory_symlink(scratch.path() / "outside", root() / "link");
    PathSecurityError error = refusal(root() / "link/secret.txt");
    EXPECT_EQ(error.kind(), Kind::EscapesRoot);
    EXPECT_EQ(error.detail(), "Path '" + fs::canonical(scratch.path() / "outside/secret.txt").string() +
                                  "' attempts to escape root directory '" + canonical_root().string() + "'");
    // A missing name behind the link is refused as well, because the existing part already
    // resolves outside.
    EXPECT_EQ(refusal(root() / "link/not-yet").kind(), Kind::EscapesRoot);
}

TEST_F(ResolvePathWithinRoot, RefusesADanglingLinkInsteadOfTreatingItAsANewName) {
    // Writing through such a link would create its target outside the root.
    fs::create_symlink(scratch.path() / "outside/planted", root() / "dangling");
    // The link exists although its target does not, so a check that follows links would report the
    // name as absent. Going one level deeper must not hide that either.
    EXPECT_EQ(refusal(root() / "dangling").kind(), Kind::EscapesRoot);
    EXPECT_EQ(refusal(root() / "dangling/x").kind(), Kind::EscapesRoot);
}

TEST_F(ResolvePathWithinRoot, ReportsARootThatCannotBeResolved) {
    try {
        // The candidate's folder exists, so the failure can only come from the root, and the
        // detail carries the system's own message.
        resolve_path_within_root(root() / "a", scratch.path() / "no-such-root");
        FAIL() << "accepted a missing root";
    } catch (const PathSecurityError& error) {
        EXPECT_EQ(error.kind(), Kind::CanonicalizationFailed);
        EXPECT_EQ(error.detail(), "Failed to canonicalize root: " +
                                      std::make_error_code(std::errc::no_such_file_or_directory).message());
    }
}

TEST(SafeNameSegment, OnlyShortPlainAsciiNamesPass) {
    // The length limit is inclusive: 128 characters pass and 129 do not. "." and ".." are refused
    // as whole names, yet "..." and ".a" are fine. The name with a null byte is built with an
    // explicit length of 3, since otherwise it would end after "a" and be a valid name.
    const std::pair<std::string, bool> cases[] = {
        {"skill-a", true},  {"a.b_c-9", true}, {std::string(128, 'x'), true}, {"...", true},
        {"", false},        {".", false},      {"..", false},                 {std::string(129, 'x'), false},
        {"a/b", false},     {"a\\b", false},  {"a b", false},                {"caf\xC3\xA9", false},
        {"a:b", false},     {std::string("a\0b", 3), false},
        {"0f8c3de4-5a1b-4c2d-9e7f-123456789abc", true}, {".a", true},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(is_safe_name_segment(name), safe) << name;
}

}  // namespace
}  // namespace plumewise::core::model
