#include "plumewise/core/project_state/listed_children.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::core::project_state {
namespace {

namespace fs = std::filesystem;

// Each answer is the one a look at the entry itself gives, whether the listing told it, the
// folder was too full to list, or the path is no entry of the folder.
TEST(ListedChildren, AnswersAsALookAtEachEntry) {
    const testing::ScratchDir dir;
    dir.write("skills/present/SKILL.md", "x");
    dir.write("skills/file", "x");
    fs::create_symlink("nowhere", dir.path() / "skills/dangling");
    dir.write("full/present", "x");
    for (int i = 0; i < 100; ++i) dir.write("full/other-" + std::to_string(i), "x");

    struct Case {
        std::string folder;
        std::size_t asked;
        std::string path;
        std::optional<fs::file_type> type;
    };
    const Case cases[] = {
        {"skills", 3, "skills/present", fs::file_type::directory},
        {"skills", 3, "skills/file", fs::file_type::regular},
        {"skills", 3, "skills/dangling", fs::file_type::symlink},
        {"skills", 3, "skills/absent", std::nullopt},
        {"skills", 3, "skills/present/SKILL.md", fs::file_type::regular},  // deeper: looked at itself
        {"skills", 3, "full/present", fs::file_type::regular},             // another folder's
        {"full", 1, "full/present", fs::file_type::regular},               // more entries than asked for
        {"full", 1, "full/absent", std::nullopt},
        {"missing", 3, "missing/absent", std::nullopt},
        {"skills/file", 3, "skills/file/absent", std::nullopt},            // below a file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.path);
        ListedChildren children(dir.path() / c.folder, c.asked);
        EXPECT_EQ(children.own_file_type(dir.path() / c.path), c.type);
        EXPECT_EQ(children.occupied(dir.path() / c.path), c.type.has_value());
    }
}

// The folder is listed at the first look and not again: a later entry is another look's to see.
TEST(ListedChildren, ListsOnceAtTheFirstLook) {
    const testing::ScratchDir dir;
    fs::create_directories(dir.path() / "skills");
    ListedChildren children(dir.path() / "skills", 2);
    dir.write("skills/early", "x");
    EXPECT_TRUE(children.occupied(dir.path() / "skills/early"));
    dir.write("skills/late", "x");
    EXPECT_FALSE(children.occupied(dir.path() / "skills/late"));
    EXPECT_TRUE(ListedChildren(dir.path() / "skills", 2).occupied(dir.path() / "skills/late"));
}

}  // namespace
}  // namespace plumewise::core::project_state
