/*
 * Runs write_config_atomically on real files in a scratch directory and inspects what is left on
 * disk. The callback passed as the third argument sees the finished temporary file just before it
 * replaces the target, so a test can look at that file or throw to make the replacement fail. Each
 * test then checks both the target's content and the number of entries in its folder, since a
 * leftover temporary file would not show in the content.
 */
#include "plumewise/agents/sdk/hooks/settings_writer.hpp"

#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "../folder_entries.hpp"
#include "plumewise/agents/sdk/hooks/session_hook_error.hpp"
#include "plumewise/testing/scratch_dir.hpp"

namespace plumewise::agents::sdk::hooks {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScratchDir;

// Masking with 0777 drops the file type bits, so the result compares directly with a chmod value.
// stat follows links.
unsigned mode_of(const fs::path& file) {
    struct stat status{};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    return status.st_mode & 0777;
}

TEST(SettingsWriter, ReplacesThroughARandomSiblingKeepingModeAndLinks) {
    ScratchDir dir;
    const fs::path target = dir.write("real/settings.json", "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const fs::path link = dir.path() / "home/.claude/settings.json";
    fs::create_directories(link.parent_path());
    fs::create_symlink(target, link);

    fs::path temp;
    // The temporary name is random and gone after the rename, so the callback is the one place to
    // capture it.
    write_config_atomically(link, "new", [&temp](const fs::path& written) {
        temp = written;
        EXPECT_EQ(read_file(written), "new") << "complete before the rename";
    });
    EXPECT_EQ(temp.parent_path(), target.parent_path()) << "beside the link's target";
    EXPECT_TRUE(std::regex_match(temp.filename().string(), std::regex(R"(\.settings\.json\.tmp-[A-Za-z0-9]{6})")))
        << temp;
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays";
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(entries_in(target.parent_path()), 1u) << "no temporary file left";

    write_config_atomically(dir.path() / "fresh/nested/mcp.json", "{}");
    EXPECT_EQ(read_file(dir.path() / "fresh/nested/mcp.json"), "{}") << "missing folders are created";
}

TEST(SettingsWriter, RefusesADanglingLinkAndAFailedRenameLeavesTheTarget) {
    ScratchDir dir;
    const fs::path link = dir.path() / "settings.json";
    fs::create_symlink(dir.path() / "missing/settings.json", link);
    try {
        write_config_atomically(link, "x");
        ADD_FAILURE() << "wrote through a dangling link";
    } catch (const SessionHookError& error) {
        EXPECT_EQ(error.kind(), SessionHookError::Kind::DanglingSymlink);
        EXPECT_EQ(error.what(), "settings file is a symbolic link to a missing target: " + link.string());
    }
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));

    // The failure is raised after the new bytes are written, so "a = 1\n" survives only if the
    // target itself is untouched until the rename. The callback's filesystem_error reaches the
    // caller unchanged, not wrapped in a SessionHookError.
    const fs::path file = dir.write("kept/config.toml", "a = 1\n");
    const auto fail = [](const fs::path& temp) {
        throw fs::filesystem_error("cannot replace file", temp, std::make_error_code(std::errc::no_space_on_device));
    };
    EXPECT_THROW(write_config_atomically(file, "b = 2\n", fail), fs::filesystem_error);
    EXPECT_EQ(read_file(file), "a = 1\n");
    EXPECT_EQ(entries_in(file.parent_path()), 1u) << "the temporary file is gone";
}

}  // namespace
}  // namespace plumewise::agents::sdk::hooks
