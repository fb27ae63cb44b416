/*
 * Checks how local paths are made relative to the project before being stored, and the link
 * resolution this rests on. A path is resolved as far as it exists and its missing tail is kept,
 * so a folder that is not there yet can still be placed inside or outside the project. The
 * one-path function and the reusable canonicalizer must agree, as must the two relativizing
 * functions built for either kind of root.
 */
#include "plumewise/core/manifest/portable_paths.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::manifest {
namespace {

namespace fs = std::filesystem;

TEST(PortableOrigin, LocalPathsInsideTheProjectBecomeRelative) {
    const plumewise::testing::ScratchDir scratch;
    fs::create_directories(scratch.path() / "project/tools/pdf");
    // The root is resolved first, since the temporary directory may itself lie behind a link and
    // the expected values are compared with resolved paths.
    const fs::path root = fs::canonical(scratch.path() / "project");
    // The root as a caller may name it: through a link, which either form resolves to `root`.
    fs::create_directory_symlink(root, scratch.path() / "linked");
    const fs::path linked = scratch.path() / "linked";
    struct Case {
        model::Origin origin;
        model::Origin stored;
        bool outside;
    };
    const model::GitOrigin git{"https://example.com/x.git", model::GitRef::branch("main"), fs::path("sub")};
    // The root itself becomes ".", backslashes become slashes, and `..` is resolved away. The
    // `-sibling` path begins with the same characters as the root yet lies outside, so the
    // comparison must go by whole components. Paths outside stay absolute and are flagged, and a
    // git origin passes through unchanged.
    const Case cases[] = {
        {model::LocalOrigin{root / "tools/pdf", false}, model::LocalOrigin{"tools/pdf", false}, false},
        {model::LocalOrigin{root / "tools/../tools/pdf", true}, model::LocalOrigin{"tools/pdf", true}, false},
        {model::LocalOrigin{root, false}, model::LocalOrigin{".", false}, false},
        {model::LocalOrigin{root / "not/yet/there", false}, model::LocalOrigin{"not/yet/there", false}, false},
        {model::LocalOrigin{"rel\\win/path", false}, model::LocalOrigin{"rel/win/path", false}, false},
        {model::LocalOrigin{root.parent_path() / "other", false}, model::LocalOrigin{root.parent_path() / "other", false}, true},
        {model::LocalOrigin{root.string() + "-sibling", false}, model::LocalOrigin{root.string() + "-sibling", false}, true},
        {git, git, false},
    };
    // Shared by the whole table, so results kept from one case must not disturb the next.
    LenientCanonicalizer canonicalize;
    for (const Case& c : cases) {
        for (const PortableOrigin& portable : {relativize_local_origin(c.origin, linked),
                                               relativize_local_origin_to_canonical_root(c.origin, root, canonicalize)}) {
            EXPECT_EQ(portable.origin, c.stored) << debug_string(c.origin);
            ASSERT_EQ(portable.outside.has_value(), c.outside) << debug_string(c.origin);
            // The reported root is the resolved one, even when the caller named it through the
            // link.
            if (portable.outside) EXPECT_EQ(portable.outside->project_root, root) << debug_string(c.origin);
        }
    }
}

TEST(PortableOrigin, LenientCanonicalFormKeepsMissingComponents) {
    const plumewise::testing::ScratchDir scratch;
    const fs::path base = fs::canonical(scratch.path());
    fs::create_directories(base / "a");
    fs::create_directory_symlink(base / "a", base / "link");
    // `link` resolves to `a`, and the missing `x/y` is then appended unchanged.
    EXPECT_EQ(canonicalize_lenient(base / "link/x/y"), base / "a/x/y");
    EXPECT_EQ(canonicalize_lenient(base / "link"), base / "a");
    // A relative path whose first name does not exist comes back as given and is not made
    // absolute.
    EXPECT_EQ(canonicalize_lenient("no-such-relative/x"), fs::path("no-such-relative/x"));
}

// One canonicalizer for many paths resolves each parent once and still gives what resolving each
// path whole gives: a link as the last name, links above it, names not there yet.
TEST(PortableOrigin, ACanonicalizerOfManyPathsAgreesWithResolvingEachWhole) {
    const plumewise::testing::ScratchDir scratch;
    const fs::path base = fs::canonical(scratch.path());
    fs::create_directories(base / "a/skill");
    fs::create_directories(base / "b");
    fs::create_directory_symlink(base / "a", base / "link");
    fs::create_directory_symlink(base / "a/skill", base / "a/linked-skill");
    // A relative target counts from the folder that holds the link, so `../b` seen from `a` is
    // `base/b`.
    fs::create_directory_symlink("../b", base / "a/relative-link");
    const std::vector<fs::path> paths = {
        base / "a/skill",         base / "a/linked-skill", base / "a/relative-link", base / "link/skill",
        base / "link/linked-skill", base / "a/missing",   base / "missing/x",       base / "a/../b",
        base / "a/skill/",        base / "a/.",           "relative/x",             base,
    };
    LenientCanonicalizer canonicalize;
    // The second round asks for the same paths again, so answers that rest on remembered parents
    // are compared as well.
    for (int round = 0; round < 2; ++round) {
        for (const fs::path& path : paths) EXPECT_EQ(canonicalize(path), canonicalize_lenient(path)) << path << " round " << round;
    }
}

}  // namespace
}  // namespace plumewise::core::manifest
