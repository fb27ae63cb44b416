#include "plumewise/core/manifest/portable_paths.hpp"

#include <gtest/gtest.h>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::manifest {
namespace {

namespace fs = std::filesystem;

TEST(PortableOrigin, LocalPathsInsideTheProjectBecomeRelative) {
    const plumewise::testing::ScratchDir scratch;
    fs::create_directories(scratch.path() / "project/tools/pdf");
    const fs::path root = fs::canonical(scratch.path() / "project");
    struct Case {
        Origin origin;
        Origin stored;
        bool outside;
    };
    const GitOrigin git{"https://example.com/x.git", GitRef::branch("main"), fs::path("sub")};
    const Case cases[] = {
        {LocalOrigin{root / "tools/pdf", false}, LocalOrigin{"tools/pdf", false}, false},
        {LocalOrigin{root / "tools/../tools/pdf", true}, LocalOrigin{"tools/pdf", true}, false},
        {LocalOrigin{root, false}, LocalOrigin{".", false}, false},
        {LocalOrigin{root / "not/yet/there", false}, LocalOrigin{"not/yet/there", false}, false},
        {LocalOrigin{"rel\\win/path", false}, LocalOrigin{"rel/win/path", false}, false},
        {LocalOrigin{root.parent_path() / "other", false}, LocalOrigin{root.parent_path() / "other", false}, true},
        {LocalOrigin{root.string() + "-sibling", false}, LocalOrigin{root.string() + "-sibling", false}, true},
        {git, git, false},
    };
    for (const Case& c : cases) {
        const PortableOrigin portable = relativize_local_origin(c.origin, root);
        EXPECT_EQ(portable.origin, c.stored) << debug_string(c.origin);
        EXPECT_EQ(portable.outside.has_value(), c.outside) << debug_string(c.origin);
    }
}

TEST(PortableOrigin, LenientCanonicalFormKeepsMissingComponents) {
    const plumewise::testing::ScratchDir scratch;
    const fs::path base = fs::canonical(scratch.path());
    fs::create_directories(base / "a");
    fs::create_directory_symlink(base / "a", base / "link");
    EXPECT_EQ(canonicalize_lenient(base / "link/x/y"), base / "a/x/y");
    EXPECT_EQ(canonicalize_lenient(base / "link"), base / "a");
    EXPECT_EQ(canonicalize_lenient("no-such-relative/x"), fs::path("no-such-relative/x"));
}

}  // namespace
}  // namespace plumewise::core::manifest
