/*
 * Tests three helpers that work on a fetched skill tree: one joins a requested subdirectory to a
 * checkout root, one picks the folder that holds SKILL.md, and one compares an expected skill name
 * with the name found. The two filesystem helpers run against real files and symlinks in a scratch
 * folder, and the tests compare either the returned path or the text of the error. The case tables
 * hold complete messages, so a change of wording in the library has to be matched here. The name
 * check works on plain strings and touches no files.
 */
#include "plumewise/core/cache/fetched_tree.hpp"

#include <gtest/gtest.h>

#include "../model/service_error_text.hpp"
#include "plumewise/core/errors/errors.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::cache {
namespace {

namespace fs = std::filesystem;
using core::test::service_error_text;
using testing::ScratchDir;

// Begins with the closing quote, because each case supplies the opening quote and the subdirectory
// exactly as it was given.
const std::string kNotRelative = "' must be a relative path without '..' components";

/// A checkout with skills/tool inside it and a folder beside it that a link may point to.
class CheckoutTree : public ::testing::Test {
protected:
    // The two links differ in where they lead. `away` has an absolute target next to the checkout,
    // while `alias` has the relative target "tool", which the system resolves from the link's own
    // folder, so it ends at repo/skills/tool.
    CheckoutTree() {
        scratch.write("repo/skills/tool/SKILL.md", "---\nname: tool\n---\n");
        scratch.write("outside/SKILL.md", "---\nname: elsewhere\n---\n");
        fs::create_directory_symlink(scratch.path() / "outside", root() / "skills" / "away");
        fs::create_directory_symlink("tool", root() / "skills" / "alias");
    }
    // The checkout is a folder within the scratch folder, so that `outside` can be its sibling.
    fs::path root() const { return scratch.path() / "repo"; }

    ScratchDir scratch;
};

// The result is the textual join, not a resolved path: `alias` comes back as `alias` and not as
// `tool`, and a folder that does not exist is accepted. Backslashes act as separators, and empty
// or inner '.' components drop out, so "skills//./tool/" gives skills/tool.
TEST_F(CheckoutTree, SubdirectoryStaysInsideTheTree) {
    struct Case {
        std::string subdir;
        fs::path joined;
    };
    const Case cases[] = {
        {"", root()},
        {"skills/tool", root() / "skills" / "tool"},
        {"skills\\tool", root() / "skills" / "tool"},
        {"skills//./tool/", root() / "skills" / "tool"},
        {"skills/alias", root() / "skills" / "alias"},  // a link that stays inside is fine
        {"skills/missing", root() / "skills" / "missing"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(resolve_checkout_subdir(root(), item.subdir), item.joined) << item.subdir;
    }
}

// The messages show three kinds of refusal: the string as a whole is anchored or holds dots, a
// single component is unacceptable, or a link leads out. "./skills" is refused although an inner
// "./" is accepted above, and "skills/away" has a harmless spelling and fails only because of its
// link target.
TEST_F(CheckoutTree, RefusesSubdirectoriesThatCouldLeaveIt) {
    struct Case {
        std::string subdir;
        std::string message;
    };
    // Used where one component is at fault: the outer text names the whole subdirectory and the
    // inner text names the component, such as 'a:b' within 'skills/a:b'.
    const std::string invalid = "Invalid operation: Invalid subdirectory '";
    const Case cases[] = {
        {"../x", "Invalid operation: Subdirectory '../x" + kNotRelative},
        {"..", "Invalid operation: Subdirectory '.." + kNotRelative},
        {"skills/missing/../..", "Invalid operation: Subdirectory 'skills/missing/../.." + kNotRelative},
        {"/etc", "Invalid operation: Subdirectory '/etc" + kNotRelative},
        {"\\\\server\\share", "Invalid operation: Subdirectory '\\\\server\\share" + kNotRelative},
        {"C:\\skills", "Invalid operation: Subdirectory 'C:\\skills" + kNotRelative},
        {"c:skills", "Invalid operation: Subdirectory 'c:skills" + kNotRelative},
        {"./skills", "Invalid operation: Subdirectory './skills" + kNotRelative},
        {".", "Invalid operation: Subdirectory '." + kNotRelative},
        {"skills/a:b",
         invalid + "skills/a:b': Invalid path component: Path component 'a:b' appears to be an absolute path"},
        {"skills/a..b", invalid +
                            "skills/a..b': Path traversal attempt detected: Path component 'a..b' contains directory "
                            "traversal characters"},
        {"skills/\xff", "Invalid operation: Subdirectory 'skills/\xEF\xBF\xBD' contains a non-UTF-8 path component"},
        {"skills/away", "Invalid operation: Subdirectory 'skills/away' escapes the cloned repository"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(service_error_text([&] { resolve_checkout_subdir(root(), item.subdir); }), item.message) << item.subdir;
    }
}

// The steps share one growing tree, so their order matters: each expectation depends on the files
// left by the steps before it.
TEST(LocateSingleSkillRoot, FindsTheRootOrItsOneSkillChild) {
    ScratchDir scratch;
    const fs::path tree = scratch.path();
    // A lambda rather than a stored result, so that each use searches the tree as it stands at
    // that moment.
    const auto located = [&] { return locate_single_skill_root(tree); };
    const auto failure = [&] { return service_error_text(located); };

    EXPECT_EQ(failure(), "Validation error: Cloned repository does not contain a valid skill structure (SKILL.md not found)");

    // Just one of these three is a candidate: docs has no SKILL.md, and the one under deep lies
    // below the direct children.
    scratch.write("b-skill/SKILL.md", "b");
    scratch.write("docs/README.md", "not a skill");
    scratch.write("deep/nested/skill/SKILL.md", "never searched");
    EXPECT_EQ(located(), tree / "b-skill");

    fs::create_directory_symlink(tree / "nowhere", tree / "a-skill");
    EXPECT_EQ(located(), tree / "b-skill") << "a dangling link is no skill";

    // Frees the name, because the next step needs a real folder called a-skill.
    fs::remove(tree / "a-skill");
    // Now two children qualify. The message lists a-skill first although b-skill was created
    // earlier.
    scratch.write("a-skill/SKILL.md", "a");
    EXPECT_EQ(failure(),
              "Validation error: Cloned repository contains multiple skills (a-skill, b-skill); specify the skill "
              "subdirectory in the source configuration");

    // A SKILL.md in the root settles the search, even though the two children that caused the
    // error above are still there.
    scratch.write("SKILL.md", "the root itself");
    EXPECT_EQ(located(), tree);

    // A folder that cannot be read gets its own error and is not reported as a tree without a
    // skill.
    EXPECT_EQ(service_error_text([&] { locate_single_skill_root(tree / "missing"); }),
              "Failed to read cloned directory: No such file or directory");
}

// The link's target lies beside the searched tree, and the expected result is the path of the link
// within the tree, not that of its target.
TEST(LocateSingleSkillRoot, CountsALinkedSkillFolder) {
    ScratchDir scratch;
    scratch.write("source/SKILL.md", "s");
    fs::create_directories(scratch.path() / "tree");
    fs::create_directory_symlink(scratch.path() / "source", scratch.path() / "tree" / "tool");
    EXPECT_EQ(locate_single_skill_root(scratch.path() / "tree"), scratch.path() / "tree" / "tool");
}

// Equal names match for the origin kinds tried here, Git and Local. The bare name is accepted only
// for Repository and only for an expected name of exactly two parts: "acme/tool" accepts "tool",
// but "acme/sub/tool" accepts neither "sub/tool" nor "tool". It does not work the other way round,
// and letter case counts.
TEST(SkillNameMatches, AcceptsABareNameOnlyForRepositoryOrigins) {
    struct Case {
        std::string expected, found;
        model::Origin::Kind kind;
        bool matches;
    };
    const Case cases[] = {
        {"tool", "tool", model::Origin::Kind::Git, true},
        {"acme/tool", "acme/tool", model::Origin::Kind::Local, true},
        {"acme/tool", "tool", model::Origin::Kind::Repository, true},
        {"acme/tool", "tool", model::Origin::Kind::Git, false},
        {"acme/tool", "tool", model::Origin::Kind::ZipUrl, false},
        {"tool", "acme/tool", model::Origin::Kind::Repository, false},
        {"acme/tool", "other/tool", model::Origin::Kind::Repository, false},
        {"acme/sub/tool", "sub/tool", model::Origin::Kind::Repository, false},
        {"acme/sub/tool", "tool", model::Origin::Kind::Repository, false},
        {"acme/tool", "Tool", model::Origin::Kind::Repository, false},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(skill_name_matches(item.expected, item.found, item.kind), item.matches)
            << item.expected << " / " << item.found << " / " << model::origin_tag(item.kind);
    }
}

}  // namespace
}  // namespace plumewise::core::cache
